#include "Fs/FolderWalk.h"

#include "Fs/ErrorText.h"
#include "Fs/FolderFlags.h"
#include "Fs/LookAt.h"
#include "Fs/PathNames.h"
#include "Fs/TrustedPath.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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

// Opens, or creates and opens, the folder `name` inside `parent`; -1 with errno set on failure.
int OpenChild(int parent, const std::string& name, bool create)
{
    int child = openat(parent, name.c_str(), gFolderFlags);
    if (child < 0 && errno == ENOENT && create) {
        if (mkdirat(parent, name.c_str(), 0777) != 0 && errno != EEXIST)
            return -1;
        child = openat(parent, name.c_str(), gFolderFlags);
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
        root.mFd.Reset(OpenChild(mParent, mDestDir, mCreate));
        if (!root) {
            root.mError = errno;
            root.mProblem = ErrorText(root.mError);
        }
    } else {
        // Without O_NOFOLLOW: a link at the destination's name is followed as the link rule
        // allows.
        root = OpenTrusted(mDestDir, O_RDONLY | O_DIRECTORY | O_NONBLOCK,
                           mCreate ? gMakeFolders : gWalkAsIs);
    }
    if (root) {
        mRoot = std::move(root.mFd);
        return mRoot.Get();
    }
    problem.mAtDestination = true;
    problem.mError = root.mError;
    problem.mText = std::move(root.mProblem);
    return -1;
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
    // Up to the folder the last path and this one share, and on up to the deepest of its
    // ancestors still held, from which the walk goes down again.
    std::size_t start = 0;
    while (start < steps.size() && start < mLevels.size() &&
           steps[start].mName == mLevels[start].mName)
        ++start;
    mLevels.resize(start);
    while (start > 0 && !mLevels[start - 1].mFd)
        --start;
    mLevels.resize(start);
    int folder = start == 0 ? Root(problem) : mLevels[start - 1].mFd.Get();
    if (folder < 0)
        return -1;
    for (std::size_t at = start; at < steps.size(); ++at) {
        const std::string name(steps[at].mName);
        Descriptor child(OpenChild(folder, name, mCreate));
        if (!child) {
            const int error = errno;
            problem.mError = error;
            problem.mText =
                std::string(steps[at].mSoFar) + ": " + WhyNotAFolder(folder, name, error);
            return -1;
        }
        folder = child.Get();
        mLevels.push_back({name, std::move(child)});
        if (mLevels.size() > gHeldFolders)
            mLevels[mLevels.size() - 1 - gHeldFolders].mFd.Reset();
    }
    mLastFolders = folders;
    mLastOpened = true;
    return folder;
}

} // namespace Zur::Vorn::Fs
