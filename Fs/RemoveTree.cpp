#include "Fs/RemoveTree.h"

#include "Fs/LookAt.h"
#include "Fs/PathNames.h"

#include <cerrno>
#include <condition_variable>
#include <deque>
#include <dirent.h>
#include <fcntl.h>
#include <mutex>
#include <new>
#include <sys/stat.h>
#include <system_error>
#include <thread>
#include <unistd.h>
#include <vector>

namespace Zur::Vorn::Fs {

namespace {

constexpr int gFolderFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;

bool IsDotOrDotDot(const char* name)
{
    return name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0));
}

// unlink fails on a folder with EISDIR on Linux and EPERM on macOS.
bool IsFolder(int parent, const char* name)
{
    return LookAt(parent, name).mKind == Look::Kind::Folder;
}

// Lists the folder once: unlinks every entry that is not a folder and appends the names of the
// folders. Returns 0 or the errno of the first step that failed.
int UnlinkFiles(int folder, std::vector<std::string>& subfolders)
{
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
        if (IsDotOrDotDot(name))
            continue;
        if (entry->d_type == DT_DIR) {
            subfolders.emplace_back(name);
        } else if (unlinkat(folder, name, 0) != 0 && errno != ENOENT) {
            const int unlinkError = errno;
            if ((unlinkError != EISDIR && unlinkError != EPERM) || !IsFolder(folder, name)) {
                error = unlinkError;
                break;
            }
            subfolders.emplace_back(name);
        }
        errno = 0;
    }
    if (!error && errno != 0)
        error = errno;
    closedir(listing);
    return error;
}

struct Level {
    dev_t mDevice = 0;
    ino_t mInode = 0;
    std::string mName; // this folder's name in the one above
    std::vector<std::string> mPending;
};

// Empties the folder, depth first, and closes it.
int EmptyFolder(int folder)
{
    std::vector<Level> levels(1);
    struct stat here {};
    if (fstat(folder, &here) != 0) {
        const int error = errno;
        close(folder);
        return error;
    }
    levels[0].mDevice = here.st_dev;
    levels[0].mInode = here.st_ino;
    int error = UnlinkFiles(folder, levels[0].mPending);
    while (!error) {
        if (!levels.back().mPending.empty()) {
            const std::string name = std::move(levels.back().mPending.back());
            levels.back().mPending.pop_back();
            const int below = openat(folder, name.c_str(), gFolderFlags);
            if (below < 0) {
                // Gone, or no longer a folder: what stands there now is removed as it is.
                if (errno == ENOENT || ((errno == ENOTDIR || errno == ELOOP) && unlinkat(folder, name.c_str(), 0) == 0))
                    continue;
                error = errno;
                break;
            }
            Level next;
            next.mName = name;
            struct stat status {};
            error = fstat(below, &status) != 0 ? errno : UnlinkFiles(below, next.mPending);
            next.mDevice = status.st_dev;
            next.mInode = status.st_ino;
            close(folder);
            folder = below;
            levels.push_back(std::move(next));
            continue;
        }
        if (levels.size() == 1)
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
        const Level& above = levels[levels.size() - 2];
        if (reached.st_dev != above.mDevice || reached.st_ino != above.mInode) {
            // The folder was moved away while it was being emptied.
            error = EBUSY;
            break;
        }
        if (unlinkat(folder, levels.back().mName.c_str(), AT_REMOVEDIR) != 0 && errno != ENOENT) {
            error = errno;
            break;
        }
        levels.pop_back();
    }
    close(folder);
    return error;
}

// The folder at the "/"-separated path below root, root itself for an empty path, each step
// opened without following a link.
int OpenBelow(int root, const std::string& path)
{
    int folder = dup(root);
    PathNames names(path);
    for (std::string_view name; folder >= 0 && names.Next(name);) {
        if (name.empty())
            continue;
        const int below = openat(folder, std::string(name).c_str(), gFolderFlags);
        close(folder);
        folder = below;
    }
    return folder;
}

// Unlinks the files of every folder below root, on several threads, each taking folders from
// one queue. What fails here is met again, and reported, by the removal that follows.
void UnlinkFilesAtOnce(int root, unsigned threads)
{
    std::mutex mutex;
    std::condition_variable changed;
    std::deque<std::string> work{std::string()};
    unsigned busy = 0;
    const auto worker = [&] {
        std::unique_lock<std::mutex> lock(mutex);
        for (;;) {
            changed.wait(lock, [&] { return !work.empty() || busy == 0; });
            if (work.empty())
                return;
            const std::string path = std::move(work.front());
            work.pop_front();
            ++busy;
            lock.unlock();
            std::vector<std::string> subfolders;
            const int folder = OpenBelow(root, path);
            if (folder >= 0) {
                try {
                    UnlinkFiles(folder, subfolders);
                } catch (const std::bad_alloc&) {
                    subfolders.clear();
                }
                close(folder);
            }
            lock.lock();
            try {
                for (const std::string& name : subfolders)
                    work.push_back(path.empty() ? name : path + "/" + name);
            } catch (const std::bad_alloc&) {
                // Those folders are left to the removal that follows.
            }
            --busy;
            changed.notify_all();
        }
    };
    std::vector<std::thread> helpers;
    for (unsigned index = 1; index < threads; ++index) {
        try {
            helpers.emplace_back(worker);
        } catch (const std::system_error&) {
            break; // fewer threads do the same work
        }
    }
    worker();
    for (std::thread& helper : helpers)
        helper.join();
}

} // namespace

int RemoveContents(int folder, unsigned threads)
{
    if (threads > 1)
        UnlinkFilesAtOnce(folder, threads);
    const int own = dup(folder);
    return own < 0 ? errno : EmptyFolder(own);
}

int RemoveTreeAt(int parent, const std::string& name, unsigned threads)
{
    if (unlinkat(parent, name.c_str(), 0) == 0 || errno == ENOENT)
        return 0;
    const int unlinkError = errno;
    if (unlinkError != EISDIR && unlinkError != EPERM)
        return unlinkError;
    const int folder = openat(parent, name.c_str(), gFolderFlags);
    if (folder < 0)
        return errno == ENOTDIR || errno == ELOOP ? unlinkError : errno;
    if (threads > 1)
        UnlinkFilesAtOnce(folder, threads);
    if (const int error = EmptyFolder(folder))
        return error;
    if (unlinkat(parent, name.c_str(), AT_REMOVEDIR) != 0 && errno != ENOENT)
        return errno;
    return 0;
}

int RemoveTree(const std::string& givenPath)
{
    // "name/" would resolve a link at name; what stands at name is what is removed.
    return RemoveTreeAt(AT_FDCWD, WithoutFinalSlash(givenPath));
}

} // namespace Zur::Vorn::Fs
