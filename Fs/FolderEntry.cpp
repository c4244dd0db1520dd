/*
 * Splits a path and opens only its folder; the last name is kept but not looked up, so it need not
 * exist.
 */
#include "Fs/FolderEntry.h"

#include "Fs/PathNames.h"
#include "Fs/TrustedPath.h"

namespace Zur::Vorn::Fs {

bool FolderEntry::Open(const std::string& path)
{
    mFolder = Opened();
    FolderAndName split = SplitLastName(path);
    mName = std::move(split.mName);
    mFolderPath = std::move(split.mFolder);
    mFolder = OpenTrusted(mFolderPath, Wanted::Folder);
    return bool(mFolder);
}

} // namespace Zur::Vorn::Fs
