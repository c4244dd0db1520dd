#include "Polling.h"

#include <fstream>
#include <unistd.h>

namespace {

constexpr int gMaxPasses = 200;
constexpr useconds_t gPause = 50000;

} // namespace

bool WaitUntilOpenable(const std::array<std::string, gItemCount>& paths)
{
    std::array<bool, gItemCount> seen{};
    for (int pass = 1; pass <= gMaxPasses; ++pass) {
        usleep(gPause);
        bool all = true;
        for (std::size_t kind = 0; kind < gItemCount; ++kind) {
            if (!seen[kind])
                seen[kind] = std::ifstream(paths[kind]).good();
            all = all && seen[kind];
        }
        if (all)
            return true;
    }
    return false;
}
