#include "Fs/FolderWalk.h"

#include "Fs/ErrorText.h"
#include "Fs/ExactMode.h"
#include "Fs/FolderFlags.h"
#include "Fs/LookAt.h"
#include "Fs/OpenAt.h"
#include "Fs/PathNames.h"
#include "Fs/TrustedPath.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace Zur::Vorn::Fs {

namespace {

std::string WhyNotAFolder(int parent, const std::string& name, int error)
{
    const Look::Kind kind =
        error == ENOTDIR ? LookAt(parent, name.c_str()).mKind : Look::Kind::None;
    if (kind != Look::Kind::None)
        return kind == Look::Kind::Link ? "is a symbolic link" : "is not a folder";
    return ErrorText(error);
}

// A folder the walk opened, whether it made it, and whether it gave it its exact mode.
struct Child {
    Descriptor mFd;
    bool mMade = false;
    bool mExact = false;
};

// Opens, or creates and opens, the folder `name` inside `parent`; nothing held, with errno set, on
// failure. In a folder the walk made (`inMade`) nothing stands but what this walk put there, so
// the folder is made before it is looked for: a new tree costs one opening per folder, not two.
// A folder it made is given exactly `exact` (Fs/ExactMode.h) where that is set, before anything
// is made in it; one that is not the run's user's was put at the name by someone else in the
// meantime, and is left as it is.
Child OpenChild(int parent, const std::string& name, bool create, bool inMade,
                const std::optional<mode_t>& exact)
{
    Child child;
    if (!create || !inMade) {
        child.mFd.Reset(OpenAt(parent, name.c_str(), gFolderFlags));
        if (child.mFd || errno != ENOENT || !create)
            return child;
    }
    child.mMade = mkdirat(parent, name.c_str(), 0755) == 0;
    if (!child.mMade && errno != EEXIST)
        return child;
    child.mFd.Reset(OpenAt(parent, name.c_str(), gFolderFlags));
    if (!child.mFd || !child.mMade || !exact)
        return child;
    struct stat status {};
    int error = fstat(child.mFd.Get(), &status) == 0 ? 0 : errno;
    if (error == 0 && status.st_uid == geteuid()) {
        error = SetExactMode(child.mFd.Get(), *exact);
        child.mExact = error == 0;
    }
    if (error != 0) {
        child.mFd.Reset();
        errno = error;
    }
    return child;
}

} // namespace

FolderWalk::FolderWalk(std::string destDir, bool create)
    : mDestDir(destDir.empty() ? "." : std::move(destDir)), mCreate(create)
{
}

FolderWalk::FolderWalk(int parent, std::string name, bool create)
    : mParent(parent), mDestDir(std::move(name)), mCreate(create)
{
}

int FolderWalk::Root(WalkProblem& problem)
{
    if (mRoot)
        return mRoot.Get();
    Opened root;
    if (mParent >= 0) {
        Child child = OpenChild(mParent, mDestDir, mCreate, false, mExactMode);
        root.mFd = std::move(child.mFd);
        mRootMade = child.mMade;
        mRootExact = child.mExact;
        if (!root) {
            root.mError = errno;
            root.mProblem = ErrorText(root.mError);
        }
    } else {
        root = OpenTrusted(mDestDir, Wanted::Folder, mCreate ? gMakeFolders : gWalkAsIs);
    }
    if (root) {
        mRoot = std::move(root.mFd);
        return mRoot.Get();
    }
    problem.mAtDestination = true;
    problem.mError = root.mError;
    problem.mProblem = std::move(root.mProblem);
    return -1;
}

bool FolderWalk::LetGo(Level& level)
{
    struct stat status {};
    const bool known = fstat(level.mFd.Get(), &status) == 0;
    level.mDevice = known ? status.st_dev : 0;
    level.mInode = known ? status.st_ino : 0;
    level.mFd.Reset();
    return known;
}

void FolderWalk::ClimbTo(std::size_t kept)
{
    while (mLevels.size() > kept) {
        const std::size_t above = mLevels.size() - 2;
        if (mLevels.size() >= 2 && !mLevels[above].mFd && mLevels.back().mFd &&
            mLevels[above].mInode != 0) {
            Descriptor up(OpenAt(mLevels.back().mFd.Get(), "..", gFolderFlags));
            struct stat reached {};
            if (up && fstat(up.Get(), &reached) == 0 && reached.st_dev == mLevels[above].mDevice &&
                reached.st_ino == mLevels[above].mInode)
                mLevels[above].mFd = std::move(up);
        }
        mLevels.pop_back();
    }
}

int FolderWalk::Open(const std::string& folders, WalkProblem& problem)
{
    problem = WalkProblem();
    if (mLastOpened && folders == mLastFolders)
        return mLevels.empty() ? mRoot.Get() : mLevels.back().mFd.Get();
    mLastOpened = false;
    mLastFolders.clear();
    // The names below the destination, each with the path up to its end for the problem text.
    struct Step {
        std::string_view mName;
        std::string_view mSoFar;
    };
    std::vector<Step> steps;
    PathNames names(folders);
    for (std::string_view view; names.Next(view);)
        if (!view.empty())
            steps.push_back({view, names.SoFar()});
    // Up to the folder the last path and this one share, climbing by ".." past those let go,
    // and where that fails on up to the deepest of its ancestors still held, from which the walk
    // goes down again.
    std::size_t start = 0;
    while (start < steps.size() && start < mLevels.size() &&
           steps[start].mName == mLevels[start].mName)
        ++start;
    ClimbTo(start);
    while (start > 0 && !mLevels[start - 1].mFd)
        --start;
    mLevels.resize(start);
    int folder = start == 0 ? Root(problem) : mLevels[start - 1].mFd.Get();
    if (folder < 0)
        return -1;
    for (std::size_t at = start; at < steps.size(); ++at) {
        const std::string name(steps[at].mName);
        const bool inMade = mLevels.empty() ? mRootMade : mLevels.back().mMade;
        Child child = OpenChild(folder, name, mCreate, inMade, mExactMode);
        if (!child.mFd) {
            const int error = errno;
            problem.mError = error;
            problem.mProblem =
                std::string(steps[at].mSoFar) + ": " + WhyNotAFolder(folder, name, error);
            return -1;
        }
        folder = child.mFd.Get();
        mLevels.push_back({name, std::move(child.mFd), child.mMade, child.mExact});
        if (mLevels.size() > gHeldFolders)
            LetGo(mLevels[mLevels.size() - 1 - gHeldFolders]);
    }
    mLastFolders = folders;
    mLastOpened = true;
    return folder;
}

} // namespace Zur::Vorn::Fs
