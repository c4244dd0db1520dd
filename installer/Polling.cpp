#include "installer/Polling.h"

#include "Fs/Descriptor.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Zur::Vorn::Installer {

using Product::gItemCount;

namespace {

constexpr int gMaxPasses = 200;
constexpr useconds_t gPause = 50000;

// A link the run did not place is not followed, and a FIFO or device planted at the name is
// neither waited on nor counted: only a file or a folder is openable.
bool Openable(const Fs::FolderEntry& destination)
{
    if (destination.Folder() < 0)
        return false;
    const Fs::Descriptor file(openat(destination.Folder(), destination.Name().c_str(),
                                     O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat status {};
    return file && fstat(file.Get(), &status) == 0 &&
           (S_ISREG(status.st_mode) || S_ISDIR(status.st_mode));
}

} // namespace

bool WaitUntilOpenable(const std::array<Fs::FolderEntry, gItemCount>& destinations)
{
    std::array<bool, gItemCount> seen{};
    for (int pass = 1; pass <= gMaxPasses; ++pass) {
        usleep(gPause);
        bool all = true;
        for (std::size_t kind = 0; kind < gItemCount; ++kind) {
            if (!seen[kind])
                seen[kind] = Openable(destinations[kind]);
            all = all && seen[kind];
        }
        // The calling installer expects code 11 from the 200th pass, whatever that pass found: a
        // destination that first opens there still counts as late.
        if (all)
            return pass < gMaxPasses;
    }
    return false;
}

} // namespace Zur::Vorn::Installer
