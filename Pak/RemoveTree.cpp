#include "Pak/RemoveTree.h"

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

namespace Zur::Vorn::Pak {

namespace {

constexpr int gFolderFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

// unlink fails on a folder with EISDIR on Linux and EPERM on macOS.
bool IsFolder(int parent, const char* name)
{
    struct stat status {};
    return fstatat(parent, name, &status, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(status.st_mode);
}

// Removes every entry of the folder that is not a folder, and names the first folder met, which
// the caller enters. Returns 0 or an errno.
int RemoveFiles(int folder, std::string& subfolder)
{
    subfolder.clear();
    const int scan = dup(folder);
    DIR* const listing = scan < 0 ? nullptr : fdopendir(scan);
    if (!listing) {
        const int error = errno;
        if (scan >= 0)
            close(scan);
        return error;
    }
    rewinddir(listing);
    int error = 0;
    errno = 0;
    while (const dirent* entry = readdir(listing)) {
        const char* name = entry->d_name;
        if (name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0)))
            continue;
        if (unlinkat(folder, name, 0) == 0 || errno == ENOENT) {
            errno = 0;
            continue;
        }
        error = errno;
        if ((error == EISDIR || error == EPERM) && IsFolder(folder, name)) {
            subfolder = name;
            error = 0;
        }
        break;
    }
    if (!error && subfolder.empty() && errno != 0)
        error = errno;
    closedir(listing);
    return error;
}

struct Level {
    dev_t mDevice;
    ino_t mInode;
    std::string mName; // the name of the folder below, entered from this one
};

// Empties the open folder, depth first, holding no more than two descriptors at a time: the way
// back up goes through "..", checked against the folder that was left.
int RemoveContents(int folder)
{
    std::vector<Level> above;
    int error = 0;
    while (!error) {
        std::string subfolder;
        error = RemoveFiles(folder, subfolder);
        if (error)
            break;
        if (!subfolder.empty()) {
            struct stat here {};
            const int below = fstat(folder, &here) == 0 ? openat(folder, subfolder.c_str(), gFolderFlags) : -1;
            if (below < 0) {
                error = errno;
                break;
            }
            above.push_back({here.st_dev, here.st_ino, subfolder});
            close(folder);
            folder = below;
            continue;
        }
        if (above.empty())
            break;
        const int up = openat(folder, "..", gFolderFlags);
        struct stat reached {};
        if (up < 0 || fstat(up, &reached) != 0) {
            error = errno;
            if (up >= 0)
                close(up);
            break;
        }
        close(folder);
        folder = up;
        if (reached.st_dev != above.back().mDevice || reached.st_ino != above.back().mInode) {
            // The folder was moved away while it was being emptied.
            error = EBUSY;
            break;
        }
        if (unlinkat(folder, above.back().mName.c_str(), AT_REMOVEDIR) != 0 && errno != ENOENT) {
            error = errno;
            break;
        }
        above.pop_back();
    }
    close(folder);
    return error;
}

} // namespace

int RemoveTree(const std::string& givenPath)
{
    // "name/" would resolve a link at name; what stands at name is what is removed.
    std::string path = givenPath;
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    if (unlinkat(AT_FDCWD, path.c_str(), 0) == 0 || errno == ENOENT)
        return 0;
    const int unlinkError = errno;
    if (unlinkError != EISDIR && unlinkError != EPERM)
        return unlinkError;
    const int folder = open(path.c_str(), gFolderFlags);
    if (folder < 0)
        return errno == ENOTDIR || errno == ELOOP ? unlinkError : errno;
    if (const int error = RemoveContents(folder))
        return error;
    if (unlinkat(AT_FDCWD, path.c_str(), AT_REMOVEDIR) != 0 && errno != ENOENT)
        return errno;
    return 0;
}

} // namespace Zur::Vorn::Pak
