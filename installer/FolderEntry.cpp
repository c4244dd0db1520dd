#include "FolderEntry.h"

#include "TrustedPath.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

bool FolderEntry::Open(const std::string& path)
{
    if (mFolder >= 0)
        close(mFolder);
    const std::string::size_type slash = path.rfind('/');
    mName = slash == std::string::npos ? path : path.substr(slash + 1);
    mFolderPath = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    mProblem.clear();
    mFolder = OpenTrusted(mFolderPath, O_RDONLY | O_DIRECTORY | O_NONBLOCK, mProblem);
    return mFolder >= 0;
}

FolderEntry::~FolderEntry()
{
    if (mFolder >= 0)
        close(mFolder);
}
