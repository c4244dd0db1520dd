#include "Placement.h"

#include <boost/filesystem.hpp>

namespace fs = boost::filesystem;

namespace {

// A link at the destination is itself what stands there, whether or not it leads anywhere.
bool Occupied(const fs::path& path)
{
    return fs::exists(fs::symlink_status(path));
}

fs::path FreeName(const std::string& stem)
{
    for (unsigned number = 0;; ++number) {
        fs::path candidate = stem + std::to_string(number);
        if (!Occupied(candidate))
            return candidate;
    }
}

} // namespace

void PlaceItem(const std::string& expandedPath, const std::string& destinationPath, const std::string& asideStem)
{
    if (!Occupied(destinationPath)) {
        fs::rename(expandedPath, destinationPath);
        return;
    }
    const fs::path aside = FreeName(asideStem);
    fs::rename(destinationPath, aside);
    try {
        fs::rename(expandedPath, destinationPath);
    } catch (const fs::filesystem_error&) {
        boost::system::error_code ignored;
        fs::rename(aside, destinationPath, ignored);
        throw;
    }
}
