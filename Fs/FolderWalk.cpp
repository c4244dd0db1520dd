#include "Fs/FolderWalk.h"

#include "Fs/ErrorText.h"
#include "Fs/LookAt.h"
#include "Fs/PathNames.h"
#include "Fs/TrustedPath.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Zur::Vorn::Fs {

namespace {

constexpr int gFolderFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;

std::string WhyNotAFolder(int parent, const std::string& name, int error)
{
    const Look::Kind kind = error == ENOTDIR ? LookAt(parent, name.c_str()).mKind : Look::Kind::None;
    if (kind != Look::Kind::None)
        return kind == Look::Kind::Link ? "is a symbolic link" : "is not a folder";
    return ErrorText(error);
}

// Opens, or creates and opens, the folder `name` inside `parent`; -1 with errno set on failure.
int OpenChild(int parent, const std::string& name, bool create)
{
    int child = openat(parent, name.c_str(), gFolderFlags | O_NOFOLLOW);
    if (child < 0 && errno == ENOENT && create) {
        if (mkdirat(parent, name.c_str(), 0777) != 0 && errno != EEXIST)
            return -1;
        child = openat(parent, name.c_str(), gFolderFlags | O_NOFOLLOW);
    }
    return child;
}

} // namespace

FolderError::FolderError(const std::string& path, const std::string& problem, int error)
    : boost::filesystem::filesystem_error("cannot open the folder: " + problem, path,
                                          boost::system::error_code(error, boost::system::system_category())),
      mProblem(problem)
{
}

FolderWalk::FolderWalk(std::string destDir, bool create) : mDestDir(std::move(destDir)), mCreate(create) {}

FolderWalk::FolderWalk(int parent, std::string name, bool create) : mParent(parent), mDestDir(std::move(name)), mCreate(create) {}

FolderWalk::~FolderWalk()
{
    if (mLast >= 0 && mLast != mRoot)
        close(mLast);
    if (mRoot >= 0)
        close(mRoot);
}

int FolderWalk::Root()
{
    if (mRoot >= 0)
        return mRoot;
    if (mParent >= 0) {
        mRoot = OpenChild(mParent, mDestDir, mCreate);
        if (mRoot < 0)
            throw boost::filesystem::filesystem_error("cannot open the folder", mDestDir,
                                                      boost::system::error_code(errno, boost::system::system_category()));
        return mRoot;
    }
    const std::string path = mDestDir.empty() ? "." : mDestDir;
    std::string problem;
    mRoot = OpenTrusted(path, O_RDONLY | O_DIRECTORY | O_NONBLOCK, problem, mCreate ? gMakeFolders : gWalkAsIs);
    if (mRoot < 0)
        throw FolderError(path, problem, errno);
    return mRoot;
}

int FolderWalk::Open(const std::string& folders, std::string& problem)
{
    if (mLast >= 0 && folders == mLastFolders)
        return mLast;
    if (mLast >= 0 && mLast != mRoot)
        close(mLast);
    mLast = -1;
    int folder = Root();
    PathNames names(folders);
    for (std::string_view view; names.Next(view);) {
        if (view.empty())
            continue;
        const std::string name(view);
        const int child = OpenChild(folder, name, mCreate);
        if (child < 0) {
            const int error = errno;
            problem = std::string(names.SoFar()) + ": " + WhyNotAFolder(folder, name, error);
        }
        if (folder != mRoot)
            close(folder);
        if (child < 0)
            return -1;
        folder = child;
    }
    mLastFolders = folders;
    mLast = folder;
    return folder;
}

} // namespace Zur::Vorn::Fs
