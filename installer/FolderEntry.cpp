/*
 * Holds a path's parent folder open as a descriptor, beside the last name, until the next Open or
 * destruction.
 */
#include "FolderEntry.h"

#include "TrustedPath.h"

#include "Pak/FolderAndName.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

bool FolderEntry::Open(const std::string& path)
{
    // A second Open would otherwise leak the earlier descriptor.
    if (mFolder >= 0)
        close(mFolder);
    Zur::Vorn::Pak::FolderAndName split = Zur::Vorn::Pak::SplitLastName(path);
    mName = std::move(split.mName);
    mFolderPath = std::move(split.mFolder);
    mProblem.clear();
    mFolder = OpenTrusted(mFolderPath, O_RDONLY | O_DIRECTORY | O_NONBLOCK, mProblem);
    return mFolder >= 0;
}

FolderEntry::~FolderEntry()
{
    if (mFolder >= 0)
        close(mFolder);
}
