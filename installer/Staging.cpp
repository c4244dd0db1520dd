#include "Staging.h"

#include <boost/filesystem.hpp>

#include <stdexcept>
#include <unistd.h>

namespace fs = boost::filesystem;

namespace {

constexpr int gMaxWaitPasses = 200;
constexpr useconds_t gPause = 50000;

fs::path WithoutFinalSlash(const std::string& stagingDir)
{
    std::string path = stagingDir;
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    return path;
}

} // namespace

void ResetStaging(const std::string& stagingDir)
{
    const fs::path staging = WithoutFinalSlash(stagingDir);
    if (fs::is_symlink(fs::symlink_status(staging)))
        fs::remove(staging);
    if (fs::exists(fs::status(stagingDir)))
        fs::remove_all(staging);
    // Removal can lag behind on some file systems; wait for the directory to vanish.
    for (int pass = 0; fs::exists(fs::status(stagingDir)) && pass < gMaxWaitPasses; ++pass)
        usleep(gPause);
    fs::create_directory(stagingDir);
    if (!fs::is_directory(fs::symlink_status(staging)))
        throw std::runtime_error("not a directory after creation");
}

void RemoveStaging(const std::string& stagingDir)
{
    const fs::path staging = WithoutFinalSlash(stagingDir);
    if (fs::is_directory(fs::symlink_status(staging)))
        fs::remove_all(staging);
}
