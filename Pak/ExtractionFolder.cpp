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
    mFolder.Reset(Fs::OpenTrusted(path, gWalkedFolderFlags, mProblem));
    if (mFolder)
        return;
    if (errno == ELOOP) {
        mRefused = true;
        return;
    }
    mMissing = errno == ENOENT;
    mProblem.clear();
    // Only the last name is made, as mkdir makes it: a folder on the way that is missing is a
    // mistyped path far more often than one to be made. The folder it goes in is walked to
    // now, and the name made in it, without following a link, when the first entry goes in.
    std::string parent;
    std::tie(parent, mName) = SplitLast(path);
    mParent.Reset(Fs::OpenTrusted(parent, gWalkedFolderFlags, mProblem));
    if (!mParent) {
        mRefused = errno == ELOOP;
        mUnmakeable = !mRefused;
    }
}

ExpandReport ExtractionFolder::Expand(const Fs::FileWindow& archive) const
{
    if (mFolder)
        return Pak::Expand(archive, mFolder.Get(), ".", mPath);
    ExpandReport report = Pak::Expand(archive, mParent.Get(), mName, mPath);
    // Said of the folder as the caller names it, not of its last name.
    if (report.mUnreached.mError != 0)
        report.mUnreached.mPath = mPath;
    return report;
}

} // namespace Zur::Vorn::Pak
