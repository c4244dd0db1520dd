#include "Fs/FolderEntry.h"

#include "Fs/TrustedPath.h"

#include "Fs/PathNames.h"

#include <cerrno>
#include <fcntl.h>

namespace Zur::Vorn::Fs {

bool FolderEntry::Open(const std::string& path)
{
    mFolder = Opened();
    FolderAndName split = SplitLastName(path);
    mName = std::move(split.mName);
    mFolderPath = std::move(split.mFolder);
    // Without O_NOFOLLOW: the folder's own name may be a link, which the walk follows only as the
    // link rule allows.
    mFolder = OpenTrusted(mFolderPath, O_RDONLY | O_DIRECTORY | O_NONBLOCK);
    return bool(mFolder);
}

} // namespace Zur::Vorn::Fs
