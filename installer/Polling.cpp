#include "installer/Polling.h"

#include "Fs/TrustedPath.h"

#include <sys/stat.h>
#include <unistd.h>

namespace Zur::Vorn::Installer {

using Product::gItemCount;

namespace {

constexpr int gMaxPasses = 200;
constexpr useconds_t gPause = 50000;

// A destination is opened as every path is: a link stands there when an earlier item is one
// (root's link to a folder of its own, say), and counts where the walk's link rule follows it,
// never where another user may have chosen or may swap it. A FIFO or device planted at the name,
// or where a link leads, is neither waited on nor counted: only a file or a folder is openable.
bool Openable(const Fs::FolderEntry& destination)
{
    if (destination.Folder() < 0)
        return false;
    const Fs::Opened opened =
        Fs::OpenTrustedAt(destination.Folder(), destination.Name(), Fs::Wanted::Any);
    return opened && (S_ISREG(opened.mStatus.st_mode) || S_ISDIR(opened.mStatus.st_mode));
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
