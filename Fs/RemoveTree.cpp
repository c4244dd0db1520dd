#include "Fs/RemoveTree.h"

#include "Fs/Descriptor.h"
#include "Fs/FolderFlags.h"
#include "Fs/ListFolder.h"
#include "Fs/LookAt.h"
#include "Fs/OpenAt.h"
#include "Fs/PathNames.h"

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <deque>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <new>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace Zur::Vorn::Fs {

namespace {

// unlink fails on a folder with EISDIR on Linux and EPERM on macOS.
bool IsFolder(int parent, const char* name)
{
    return LookAt(parent, name).mKind == Look::Kind::Folder;
}

// Lists the folder once: unlinks every entry that is not a folder and appends the names of the
// folders. Returns 0 or the errno of the first step that failed.
int UnlinkFiles(int folder, std::vector<std::string>& subfolders)
{
    return ListFolder(folder, [&](const char* name, ListedType type) {
        if (type != DT_DIR && (unlinkat(folder, name, 0) == 0 || errno == ENOENT))
            return 0;
        if (type != DT_DIR) {
            const int unlinkError = errno;
            if ((unlinkError != EISDIR && unlinkError != EPERM) || !IsFolder(folder, name))
                return unlinkError;
        }
        subfolders.emplace_back(name);
        return 0;
    });
}

struct Level {
    dev_t mDevice = 0;
    ino_t mInode = 0;
    std::string mName; // this folder's name in the one above
    std::vector<std::string> mPending;
};

// Goes from `folder` into the next folder pending in it and lists that: 0 or an errno.
int Descend(Descriptor& folder, std::vector<Level>& levels)
{
    const std::string name = std::move(levels.back().mPending.back());
    levels.back().mPending.pop_back();
    Descriptor below(OpenAt(folder.Get(), name.c_str(), gFolderFlags));
    if (!below) {
        // Gone, or no longer a folder: what stands there now is removed as it is.
        if (errno == ENOENT ||
            ((errno == ENOTDIR || errno == ELOOP) && unlinkat(folder.Get(), name.c_str(), 0) == 0))
            return 0;
        return errno;
    }
    struct stat status {};
    if (fstat(below.Get(), &status) != 0)
        return errno;
    Level next;
    next.mName = name;
    next.mDevice = status.st_dev;
    next.mInode = status.st_ino;
    const int error = UnlinkFiles(below.Get(), next.mPending);
    folder = std::move(below);
    levels.push_back(std::move(next));
    return error;
}

// Goes from the emptied `folder` up to the one above, which must be the folder it was entered
// from, and removes it there: 0 or an errno (EBUSY when it was moved away meanwhile).
int Ascend(Descriptor& folder, std::vector<Level>& levels)
{
    Descriptor up(OpenAt(folder.Get(), "..", gFolderFlags));
    struct stat reached {};
    if (!up || fstat(up.Get(), &reached) != 0)
        return errno;
    folder = std::move(up);
    const Level& above = levels[levels.size() - 2];
    if (reached.st_dev != above.mDevice || reached.st_ino != above.mInode)
        return EBUSY;
    if (unlinkat(folder.Get(), levels.back().mName.c_str(), AT_REMOVEDIR) != 0 && errno != ENOENT)
        return errno;
    levels.pop_back();
    return 0;
}

// Empties the folder, depth first.
int EmptyFolder(Descriptor folder)
{
    std::vector<Level> levels(1);
    struct stat here {};
    if (fstat(folder.Get(), &here) != 0)
        return errno;
    levels[0].mDevice = here.st_dev;
    levels[0].mInode = here.st_ino;
    int error = UnlinkFiles(folder.Get(), levels[0].mPending);
    while (!error) {
        if (!levels.back().mPending.empty())
            error = Descend(folder, levels);
        else if (levels.size() == 1)
            break;
        else
            error = Ascend(folder, levels);
    }
    return error;
}

// A folder whose subfolders wait to be opened by other threads: it stays open until the last
// of them is opened, and is counted while it is.
class SharedFolder {
public:
    SharedFolder(Descriptor folder, std::atomic<unsigned>& count) noexcept
        : mFolder(std::move(folder)), mCount(count)
    {
        ++mCount;
    }
    ~SharedFolder() { --mCount; }
    SharedFolder(const SharedFolder&) = delete;
    SharedFolder& operator=(const SharedFolder&) = delete;

    int Fd() const { return mFolder.Get(); }

private:
    Descriptor mFolder;
    std::atomic<unsigned>& mCount;
};

struct PendingFolder {
    std::shared_ptr<const SharedFolder> mParent;
    std::string mName;
};

// Unlinks the files of the folders below a root on several threads, each going down from a
// folder it holds open into one of its subfolders by itself and leaving the others in one
// queue, each by the open folder it stands in and its name. Every folder is opened from its
// parent without following a link and listed at most once, so the work is linear in the
// entries however deep the tree is. At most `threads` folders stay open for the queue, and
// each thread holds two more at a time; the subfolders of a folder that finds the queue full,
// like everything this phase fails to open, list or unlink, are left to the removal that
// follows, which meets and reports what fails.
class UnlinkAtOnce {
public:
    explicit UnlinkAtOnce(unsigned threads) : mThreads(threads) {}

    void Run(Descriptor root)
    {
        std::vector<std::thread> helpers;
        for (unsigned index = 1; index < mThreads; ++index) {
            try {
                helpers.emplace_back([this] { Work(Descriptor()); });
            } catch (const std::exception&) {
                break; // fewer threads do the same work
            }
        }
        Work(std::move(root));
        for (std::thread& helper : helpers)
            helper.join();
    }

private:
    void Work(Descriptor folder)
    {
        bool holding = bool(folder);
        for (;;) {
            if (!folder) {
                PendingFolder next;
                if (!Take(next, holding))
                    return;
                folder.Reset(OpenAt(next.mParent->Fd(), next.mName.c_str(), gFolderFlags));
                if (!folder)
                    continue;
            }
            std::vector<std::string> subfolders;
            try {
                UnlinkFiles(folder.Get(), subfolders);
            } catch (const std::bad_alloc&) {
                subfolders.clear();
            }
            Descriptor below;
            while (!below && !subfolders.empty()) {
                below.Reset(OpenAt(folder.Get(), subfolders.back().c_str(), gFolderFlags));
                subfolders.pop_back();
            }
            Share(std::move(folder), subfolders);
            folder = std::move(below);
        }
    }

    // Once this thread holds no folder: the next one of the queue, false when the queue is empty
    // and no thread holds a folder whose subfolders could fill it.
    bool Take(PendingFolder& next, bool& holding)
    {
        std::unique_lock<std::mutex> lock(mMutex);
        if (holding && --mBusy == 0)
            mChanged.notify_all();
        holding = false;
        mChanged.wait(lock, [&] { return !mWork.empty() || mBusy == 0; });
        if (mWork.empty())
            return false;
        next = std::move(mWork.front());
        mWork.pop_front();
        ++mBusy;
        holding = true;
        return true;
    }

    // Puts the subfolders of the folder in the queue, or leaves them, and lets go of it.
    void Share(Descriptor folder, std::vector<std::string>& subfolders)
    {
        if (subfolders.empty())
            return;
        std::lock_guard<std::mutex> lock(mMutex);
        if (mShared >= mThreads)
            return;
        try {
            const auto parent = std::make_shared<const SharedFolder>(std::move(folder), mShared);
            for (std::string& name : subfolders)
                mWork.push_back({parent, std::move(name)});
        } catch (const std::bad_alloc&) {
            // Those not queued are left to the removal that follows.
        }
        mChanged.notify_all();
    }

    const unsigned mThreads;
    std::mutex mMutex;
    std::condition_variable mChanged;
    std::deque<PendingFolder> mWork;
    unsigned mBusy = 1; // the threads that hold a folder: at first the one given the root
    std::atomic<unsigned> mShared{0};
};

void UnlinkFilesAtOnce(int root, unsigned threads)
{
    if (Descriptor start(dup(root)); start)
        UnlinkAtOnce(threads).Run(std::move(start));
}

} // namespace

int RemoveContents(int folder, unsigned threads)
{
    if (threads > 1)
        UnlinkFilesAtOnce(folder, threads);
    Descriptor own(dup(folder));
    return own ? EmptyFolder(std::move(own)) : errno;
}

int RemoveTreeAt(int parent, const std::string& name, unsigned threads)
{
    if (unlinkat(parent, name.c_str(), 0) == 0 || errno == ENOENT)
        return 0;
    const int unlinkError = errno;
    if (unlinkError != EISDIR && unlinkError != EPERM)
        return unlinkError;
    Descriptor folder(OpenAt(parent, name.c_str(), gFolderFlags));
    if (!folder)
        return errno == ENOTDIR || errno == ELOOP ? unlinkError : errno;
    if (threads > 1)
        UnlinkFilesAtOnce(folder.Get(), threads);
    if (const int error = EmptyFolder(std::move(folder)))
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
