#include "Fs/RemoveTree.h"

#include "Fs/LookAt.h"
#include "Fs/PathNames.h"

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <deque>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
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
                if (errno == ENOENT || ((errno == ENOTDIR || errno == ELOOP) &&
                                        unlinkat(folder, name.c_str(), 0) == 0))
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

// A folder whose subfolders wait to be opened by other threads: it stays open until the last
// of them is opened, and is counted while it is.
class SharedFolder {
public:
    SharedFolder(int folder, std::atomic<unsigned>& count) noexcept : mFolder(folder), mCount(count)
    {
        ++mCount;
    }
    ~SharedFolder()
    {
        close(mFolder);
        --mCount;
    }
    SharedFolder(const SharedFolder&) = delete;
    SharedFolder& operator=(const SharedFolder&) = delete;

    int Fd() const { return mFolder; }

private:
    int mFolder;
    std::atomic<unsigned>& mCount;
};

struct PendingFolder {
    std::shared_ptr<const SharedFolder> mParent;
    std::string mName;
};

// Unlinks the files of the folders below root on several threads, each going down from a
// folder it holds open into one of its subfolders by itself and leaving the others in one
// queue, each by the open folder it stands in and its name. Every folder is opened from its
// parent without following a link and listed at most once, so the work is linear in the
// entries however deep the tree is. At most `threads` folders stay open for the queue, and
// each thread holds two more at a time; the subfolders of a folder that finds the queue full,
// like everything this phase fails to open, list or unlink, are left to the removal that
// follows, which meets and reports what fails.
void UnlinkFilesAtOnce(int root, unsigned threads)
{
    const int start = dup(root);
    if (start < 0)
        return;
    std::mutex mutex;
    std::condition_variable changed;
    std::deque<PendingFolder> work;
    unsigned busy = 1; // the threads that hold a folder: at first the one given root
    std::atomic<unsigned> shared{0};
    const unsigned maxShared = threads;

    // Puts the subfolders of the open folder in the queue, or leaves them, and lets go of it.
    const auto share = [&](int folder, std::vector<std::string>& subfolders) {
        if (!subfolders.empty()) {
            std::lock_guard<std::mutex> lock(mutex);
            if (shared < maxShared) {
                try {
                    const auto parent = std::make_shared<const SharedFolder>(folder, shared);
                    folder = -1;
                    for (std::string& name : subfolders)
                        work.push_back({parent, std::move(name)});
                } catch (const std::bad_alloc&) {
                    // Those not queued are left to the removal that follows.
                }
                changed.notify_all();
            }
        }
        if (folder >= 0)
            close(folder);
    };

    const auto worker = [&](int folder) {
        bool holding = folder >= 0;
        for (;;) {
            if (folder < 0) {
                PendingFolder next;
                {
                    std::unique_lock<std::mutex> lock(mutex);
                    if (holding && --busy == 0)
                        changed.notify_all();
                    holding = false;
                    changed.wait(lock, [&] { return !work.empty() || busy == 0; });
                    if (work.empty())
                        return;
                    next = std::move(work.front());
                    work.pop_front();
                    ++busy;
                    holding = true;
                }
                folder = openat(next.mParent->Fd(), next.mName.c_str(), gFolderFlags);
                next.mParent.reset();
                if (folder < 0)
                    continue;
            }
            std::vector<std::string> subfolders;
            try {
                UnlinkFiles(folder, subfolders);
            } catch (const std::bad_alloc&) {
                subfolders.clear();
            }
            int below = -1;
            while (below < 0 && !subfolders.empty()) {
                below = openat(folder, subfolders.back().c_str(), gFolderFlags);
                subfolders.pop_back();
            }
            share(folder, subfolders);
            folder = below;
        }
    };
    std::vector<std::thread> helpers;
    for (unsigned index = 1; index < threads; ++index) {
        try {
            helpers.emplace_back(worker, -1);
        } catch (const std::exception&) {
            break; // fewer threads do the same work
        }
    }
    worker(start);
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
