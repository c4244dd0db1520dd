#include "Pak/ExtractionFolder.h"

#include "Fs/PathNames.h"
#include "Fs/LookAt.h"

#include <boost/filesystem/exception.hpp>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Zur::Vorn::Pak {

ExtractionFolder::ExtractionFolder(const std::string& path) : mPath(path)
{
    std::string trimmed = Fs::WithoutFinalSlash(path);
    while (trimmed.size() > 2 && trimmed.compare(trimmed.size() - 2, 2, "/.") == 0)
        trimmed = Fs::WithoutFinalSlash(trimmed.substr(0, trimmed.size() - 2));
    const Fs::FolderAndName split = Fs::SplitLastName(trimmed);
    mName = split.mName;
    // "" and "/" have no last name to look at.
    if (mName.empty())
        return;
    mFolder = open(split.mFolder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (mFolder < 0)
        return;
    const Fs::Look look = Fs::LookAt(mFolder, mName.c_str());
    if (look.mKind != Fs::Look::Kind::Link)
        return;
    mLinkOwner = look.mStatus.st_uid;
    struct stat status {};
    mFolderOwner = fstat(mFolder, &status) == 0 ? status.st_uid : uid_t(-1);
    mRefused = mLinkOwner != geteuid() && mLinkOwner != mFolderOwner;
    // The folder a link that may be followed leads to is opened now, and expanded into as itself.
    const int target = mRefused ? -1 : openat(mFolder, mName.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    close(mFolder);
    mFolder = target;
    mName = ".";
}

ExtractionFolder::~ExtractionFolder()
{
    if (mFolder >= 0)
        close(mFolder);
}

ExpandReport ExtractionFolder::Expand(const Fs::FileWindow& archive) const
{
    if (mFolder < 0)
        return Pak::Expand(archive, mPath);
    try {
        return Pak::Expand(archive, mFolder, mName, mPath);
    } catch (const boost::filesystem::filesystem_error& error) {
        // The error names the folder by its name inside the one it stands in.
        throw boost::filesystem::filesystem_error("cannot open the folder", mPath, error.code());
    }
}

} // namespace Zur::Vorn::Pak
