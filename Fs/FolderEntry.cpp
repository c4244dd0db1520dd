/*
 * Splits a path into folder and last name and holds the folder open until the next Open or the
 * destructor.
 */
#include "Fs/FolderEntry.h"

#include "Fs/TrustedPath.h"

#include "Fs/PathNames.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace Zur::Vorn::Fs {

bool FolderEntry::Open(const std::string& path)
{
    if (mFolder >= 0)
        close(mFolder);
    FolderAndName split = SplitLastName(path);
    mName = std::move(split.mName);
    mFolderPath = std::move(split.mFolder);
    mProblem.clear();
    mFolder = OpenTrusted(mFolderPath, O_RDONLY | O_DIRECTORY | O_NONBLOCK, mProblem);
    // Taken right after OpenTrusted, before another call can change errno.
    mError = mFolder >= 0 ? 0 : errno;
    return mFolder >= 0;
}

FolderEntry::~FolderEntry()
{
    if (mFolder >= 0)
        close(mFolder);
}

} // namespace Zur::Vorn::Fs
