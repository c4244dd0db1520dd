#include "Pak/ExtractionFolder.h"

#include "Fs/TrustedPath.h"

#include <cerrno>
#include <fcntl.h>
#include <tuple>
#include <utility>

namespace Zur::Vorn::Pak {

namespace {

// Without O_NOFOLLOW: the folder, and the one before it, may be links, which the trusted walk
// follows only as the link rule allows.
constexpr int gWalkedFolderFlags = O_RDONLY | O_DIRECTORY | O_NONBLOCK;

// The folder a path's last name stands in, and that name: "a/b/" is "b" in "a", "b" is "b" in ".".
std::pair<std::string, std::string> SplitLast(std::string path)
{
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return {".", path};
    return {slash == 0 ? "/" : path.substr(0, slash), path.substr(slash + 1)};
}

} // namespace

ExtractionFolder::ExtractionFolder(const std::string& path) : mPath(path)
{
    Fs::Opened folder = Fs::OpenTrusted(path, gWalkedFolderFlags);
    mFolder = std::move(folder.mFd);
    if (mFolder)
        return;
    if (folder.mError == ELOOP) {
        mRefused = true;
        mProblem = std::move(folder.mProblem);
        return;
    }
    mMissing = folder.mError == ENOENT;
    // Only the last name is made, as mkdir makes it: a folder on the way that is missing is a
    // mistyped path far more often than one to be made. The folder it goes in is walked to
    // now, and the name made in it, without following a link, when the first entry goes in.
    std::string parent;
    std::tie(parent, mName) = SplitLast(path);
    Fs::Opened parentFolder = Fs::OpenTrusted(parent, gWalkedFolderFlags);
    mParent = std::move(parentFolder.mFd);
    if (!mParent) {
        mRefused = parentFolder.mError == ELOOP;
        mUnmakeable = !mRefused;
        mProblem = std::move(parentFolder.mProblem);
    }
}

ExpandReport ExtractionFolder::Expand(const Fs::FileWindow& archive,
                                      const ExpandOptions& options) const
{
    if (mFolder)
        return Pak::Expand(archive, mFolder.Get(), ".", mPath, options);
    ExpandReport report = Pak::Expand(archive, mParent.Get(), mName, mPath, options);
    // Said of the folder as the caller names it, not of its last name.
    if (report.mUnreached.mError != 0)
        report.mUnreached.mPath = mPath;
    return report;
}

} // namespace Zur::Vorn::Pak
