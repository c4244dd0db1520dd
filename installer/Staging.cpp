#include "Staging.h"

#include "Pak/ErrorText.h"
#include "Pak/RemoveTree.h"

#include <cerrno>
#include <fcntl.h>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr int gMaxWaitPasses = 200;
constexpr useconds_t gPause = 50000;
// Something that reappears at the path after it was removed is another user's doing; after
// this many tries the run gives up rather than adopt it.
constexpr int gMaxAttempts = 5;

std::string WithoutFinalSlash(const std::string& stagingDir)
{
    std::string path = stagingDir;
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    return path;
}

[[noreturn]] void Fail(int error)
{
    throw std::runtime_error(Zur::Vorn::Pak::ErrorText(error));
}

// A directory, or a link, is removed; a file of another kind is the user's and stays.
void Remove(const std::string& staging)
{
    struct stat status {};
    if (lstat(staging.c_str(), &status) != 0) {
        if (errno == ENOENT)
            return;
        Fail(errno);
    }
    if (!S_ISDIR(status.st_mode) && !S_ISLNK(status.st_mode))
        Fail(ENOTDIR);
    if (const int error = Zur::Vorn::Pak::RemoveTree(staging))
        Fail(error);
}

// Removal can lag behind on some file systems: waits while what stands there is still this
// user's. Anything else is not a removal in progress, and is removed again.
void WaitUntilGone(const std::string& staging)
{
    struct stat status {};
    for (int pass = 0; pass < gMaxWaitPasses && lstat(staging.c_str(), &status) == 0 && status.st_uid == geteuid(); ++pass)
        usleep(gPause);
}

// Creates the directory; false when something stands at the path.
bool CreateExclusively(const std::string& staging)
{
    if (mkdir(staging.c_str(), 0700) == 0)
        return true;
    if (errno != EEXIST)
        Fail(errno);
    return false;
}

// What was created must still be a real directory of this user's, reachable only by it.
void Check(const std::string& staging)
{
    const int folder = open(staging.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    struct stat status {};
    if (folder < 0 || fstat(folder, &status) != 0) {
        const int error = errno;
        if (folder >= 0)
            close(folder);
        throw std::runtime_error(error == ENOTDIR ? "not a directory after creation" : Zur::Vorn::Pak::ErrorText(error));
    }
    const bool owned = status.st_uid == geteuid();
    const bool mode = owned && ((status.st_mode & 07777) == 0700 || fchmod(folder, 0700) == 0);
    close(folder);
    if (!owned)
        throw std::runtime_error("the directory belongs to another user");
    if (!mode)
        throw std::runtime_error("cannot make the directory private");
}

} // namespace

void ResetStaging(const std::string& stagingDir)
{
    const std::string staging = WithoutFinalSlash(stagingDir);
    for (int attempt = 0; attempt < gMaxAttempts; ++attempt) {
        Remove(staging);
        WaitUntilGone(staging);
        if (CreateExclusively(staging)) {
            Check(staging);
            return;
        }
    }
    throw std::runtime_error("something else keeps appearing at this path");
}

void RemoveStaging(const std::string& stagingDir)
{
    Remove(WithoutFinalSlash(stagingDir));
}
