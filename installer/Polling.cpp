#include "Polling.h"

#include <fcntl.h>
#include <unistd.h>

namespace {

constexpr int gMaxPasses = 200;
constexpr useconds_t gPause = 50000;

// A link the run did not place is not followed: it does not count as openable.
bool Openable(const std::string& path)
{
    const int file = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (file < 0)
        return false;
    close(file);
    return true;
}

} // namespace

bool WaitUntilOpenable(const std::array<std::string, gItemCount>& paths)
{
    std::array<bool, gItemCount> seen{};
    for (int pass = 1; pass <= gMaxPasses; ++pass) {
        usleep(gPause);
        bool all = true;
        for (std::size_t kind = 0; kind < gItemCount; ++kind) {
            if (!seen[kind])
                seen[kind] = Openable(paths[kind]);
            all = all && seen[kind];
        }
        if (all)
            return true;
    }
    return false;
}
