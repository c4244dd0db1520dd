#include "Placement.h"

#include <boost/filesystem.hpp>

namespace fs = boost::filesystem;

namespace {

// A link at the destination is itself what stands there, whether or not it leads anywhere.
bool Occupied(const fs::path& path, boost::system::error_code& error)
{
    const fs::file_status status = fs::symlink_status(path, error);
    if (status.type() == fs::file_not_found)
        error.clear();
    return fs::exists(status);
}

fs::path FreeName(const std::string& stem)
{
    for (unsigned number = 0;; ++number) {
        fs::path candidate = stem + std::to_string(number);
        boost::system::error_code ignored;
        if (!Occupied(candidate, ignored))
            return candidate;
    }
}

} // namespace

PlacementOutcome PlaceItem(const std::string& expandedPath, const std::string& destinationPath, const std::string& asideStem)
{
    // Every path is formed before the old item is moved, so that nothing between moving it
    // aside and moving it back can fail for want of memory.
    const fs::path item = expandedPath;
    const fs::path destination = destinationPath;
    PlacementOutcome outcome;
    boost::system::error_code error;
    const bool occupied = Occupied(destination, error);
    const fs::path aside = occupied ? FreeName(asideStem) : fs::path();
    bool movedAside = false;
    if (!error && occupied) {
        fs::rename(destination, aside, error);
        movedAside = !error;
    }
    if (!error)
        fs::rename(item, destination, error);
    if (!error) {
        outcome.mPlaced = true;
        return outcome;
    }
    boost::system::error_code restored;
    if (movedAside)
        fs::rename(aside, destination, restored);
    outcome.mProblem = error.message();
    if (movedAside && restored)
        outcome.mKeptAt = aside.string();
    return outcome;
}
