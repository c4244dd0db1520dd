#include "Fs/RemoveTree.h"

#include "Fs/Descriptor.h"
#include "Fs/FolderFlags.h"
#include "Fs/ListFolder.h"
#include "Fs/LookAt.h"
#include "Fs/OpenAt.h"
#include "Fs/Ownership.h"
#include "Fs/PathNames.h"
#include "Fs/Rename.h"

#include <atomic>
#include <cerrno>
#include <condition_variable>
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

// Removes the folders below a root on several threads, files and folders alike, until nothing
// is left below it. Each folder is a Node, opened from its parent's descriptor without following
// a link and listed once: its files are unlinked at once, and its subfolders go to one stack of
// work, each by the Node it stands in and its name, that every thread takes from until it is
// empty and no thread holds work that could fill it again. A Node stays open while anything below
// it waits, and the last of those to go removes it from its parent, so the folders go as soon as
// they are empty, on whichever thread empties them last. At most `budget` Nodes are open at once
// (each thread holds two more descriptors at a time): a thread that finds none to spare removes
// the folder it took alone, going down and back up through "..", two descriptors. What this fails
// to open, list or remove is left to the removal that follows, which meets and reports it.
class RemoveAtOnce {
public:
    RemoveAtOnce(unsigned threads, unsigned budget) : mThreads(threads), mBudget(budget) {}

    void Run(Descriptor root)
    {
        std::vector<std::thread> helpers;
        for (unsigned index = 1; index < mThreads; ++index) {
            try {
                helpers.emplace_back([this] { Work(); });
            } catch (const std::exception&) {
                break; // fewer threads do the same work
            }
        }
        ++mOpen;
        mRoot = std::make_shared<Node>(std::move(root), nullptr, std::string(), mOpen);
        List(mRoot);
        Done();
        Work();
        for (std::thread& helper : helpers)
            helper.join();
        mRoot.reset();
    }

private:
    // A folder being emptied; its removal from its parent once nothing below it waits.
    class Node {
    public:
        Node(Descriptor folder, std::shared_ptr<Node> parent, std::string name,
             std::atomic<unsigned>& open) noexcept
            : mFolder(std::move(folder)), mParent(std::move(parent)), mName(std::move(name)),
              mOpen(open)
        {
        }
        ~Node()
        {
            mFolder.Reset();
            --mOpen;
            if (mParent)
                unlinkat(mParent->Fd(), mName.c_str(), AT_REMOVEDIR);
        }
        Node(const Node&) = delete;
        Node& operator=(const Node&) = delete;

        int Fd() const { return mFolder.Get(); }

    private:
        Descriptor mFolder;
        const std::shared_ptr<Node> mParent;
        const std::string mName;
        std::atomic<unsigned>& mOpen;
    };

    struct Pending {
        std::shared_ptr<Node> mParent;
        std::string mName;
    };

    void Work()
    {
        for (Pending next; Take(next);) {
            Remove(std::move(next));
            Done();
        }
    }

    // The folder `name` inside the parent, with everything below it.
    void Remove(Pending pending)
    {
        const int parent = pending.mParent->Fd();
        Descriptor folder(OpenAt(parent, pending.mName.c_str(), gFolderFlags));
        if (!folder)
            return;
        if (++mOpen > mBudget) {
            --mOpen;
            if (MoveBelowRoot(pending, folder.Get()))
                return;
            if (EmptyFolder(std::move(folder)) == 0)
                unlinkat(parent, pending.mName.c_str(), AT_REMOVEDIR);
            return;
        }
        List(std::make_shared<Node>(std::move(folder), std::move(pending.mParent),
                                    std::move(pending.mName), mOpen));
    }

    // With every Node in use, as along a chain deeper than them, the folder goes below the root
    // under a name of its own and back on the stack: the Nodes above it then go as soon as they
    // are empty, and it is taken again, from the root, once one is free; a deep chain costs one
    // opening a folder, not two as a climb by ".." would. Only a folder of the run's user in one
    // of the run's user's, where nobody else may write or swap a name, is moved, and never from
    // the root itself, so that each folder is moved at most once. False when it is not moved.
    bool MoveBelowRoot(Pending& pending, int folder)
    {
        if (pending.mParent == mRoot || !OnlyOurs(folder) || !OnlyOurs(pending.mParent->Fd()) ||
            !OnlyOurs(mRoot->Fd()))
            return false;
        std::string name;
        try {
            name = ".moved-" + std::to_string(++mMoved);
        } catch (const std::bad_alloc&) {
            return false;
        }
        if (RenameNoReplace(pending.mParent->Fd(), pending.mName, mRoot->Fd(), name) != 0)
            return false;
        // The Nodes above it go first, so that they are free when it is taken again.
        pending.mParent.reset();
        try {
            std::lock_guard<std::mutex> lock(mMutex);
            mWork.push_back({mRoot, std::move(name)});
        } catch (const std::bad_alloc&) {
            // Left below the root, where the removal that follows meets it.
        }
        mChanged.notify_all();
        return true;
    }

    static bool OnlyOurs(int fd)
    {
        struct stat status {};
        return fstat(fd, &status) == 0 && status.st_uid == geteuid() &&
               OwnershipOfOpen(fd, status, geteuid()) == Ownership::Safe;
    }

    // Unlinks the files of the Node's folder and puts its subfolders on the stack.
    void List(std::shared_ptr<Node> node)
    {
        std::vector<std::string> subfolders;
        try {
            UnlinkFiles(node->Fd(), subfolders);
            std::lock_guard<std::mutex> lock(mMutex);
            for (std::string& name : subfolders)
                mWork.push_back({node, std::move(name)});
            // Let go of before any subfolder can be taken, so that the Node goes with the last of
            // them, and the Nodes above a folder moved up go before it is taken again.
            if (!subfolders.empty())
                node.reset();
        } catch (const std::bad_alloc&) {
            // What is not on the stack is left to the removal that follows.
        }
        mChanged.notify_all();
    }

    // The next folder of the stack, false once it is empty and no thread holds work.
    bool Take(Pending& next)
    {
        std::unique_lock<std::mutex> lock(mMutex);
        mChanged.wait(lock, [&] { return !mWork.empty() || mBusy == 0; });
        if (mWork.empty())
            return false;
        next = std::move(mWork.back());
        mWork.pop_back();
        ++mBusy;
        return true;
    }

    // This thread's work is done, and what it held let go of.
    void Done()
    {
        std::lock_guard<std::mutex> lock(mMutex);
        if (--mBusy == 0)
            mChanged.notify_all();
    }

    const unsigned mThreads;
    const unsigned mBudget;
    std::mutex mMutex;
    std::condition_variable mChanged;
    std::vector<Pending> mWork;
    unsigned mBusy = 1; // the threads that hold work: at first the one given the root
    std::atomic<unsigned> mOpen{0};
    // The folder removed below, where a folder deeper than the Nodes reach is moved.
    std::shared_ptr<Node> mRoot;
    std::atomic<unsigned> mMoved{0};
};

// Open folders enough that the threads rarely wait for one in an ordinary tree, and few enough
// that the removal stays far from a process's limit of descriptors.
constexpr unsigned gFoldersPerThread = 8;

void RemoveAtOnceBelow(int root, unsigned threads)
{
    if (Descriptor start(dup(root)); start)
        RemoveAtOnce(threads, threads * gFoldersPerThread).Run(std::move(start));
}

} // namespace

int RemoveContents(int folder, unsigned threads)
{
    if (threads > 1)
        RemoveAtOnceBelow(folder, threads);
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
        RemoveAtOnceBelow(folder.Get(), threads);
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
