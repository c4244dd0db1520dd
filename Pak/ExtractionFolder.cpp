#include "Pak/ExtractionFolder.h"

#include "Fs/PathNames.h"
#include "Fs/TrustedPath.h"

#include <cerrno>
#include <utility>

namespace Zur::Vorn::Pak {

ExtractionFolder::ExtractionFolder(const std::string& path) : mPath(path)
{
    Fs::Opened folder = Fs::OpenTrusted(path, Fs::Wanted::Folder);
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
    // "a/b/" is "b" in "a", "b" is "b" in ".".
    Fs::FolderAndName place = Fs::SplitLastName(Fs::WithoutFinalSlash(path));
    mName = std::move(place.mName);
    Fs::Opened parentFolder = Fs::OpenTrusted(place.mFolder, Fs::Wanted::Folder);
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
