/*
 * Takes the status of a name or of a descriptor and sorts its file type into a kind. A failed call
 * returns early with the kind still None and errno in mError, so mStatus means something only for
 * the other kinds.
 */
#include "Fs/LookAt.h"

#include <cerrno>
#include <fcntl.h>

namespace Zur::Vorn::Fs {

namespace {

Look Classified(Look look)
{
    const mode_t mode = look.mStatus.st_mode;
    look.mKind = S_ISREG(mode)   ? Look::Kind::File
                 : S_ISDIR(mode) ? Look::Kind::Folder
                 : S_ISLNK(mode) ? Look::Kind::Link
                                 : Look::Kind::Other;
    return look;
}

} // namespace

Look LookAt(int folder, const char* name, bool followLink)
{
    Look look;
    if (fstatat(folder, name, &look.mStatus, followLink ? 0 : AT_SYMLINK_NOFOLLOW) != 0) {
        look.mError = errno;
        return look;
    }
    return Classified(look);
}

Look LookAtOpened(int file)
{
    Look look;
    if (fstat(file, &look.mStatus) != 0) {
        look.mError = errno;
        return look;
    }
    return Classified(look);
}

} // namespace Zur::Vorn::Fs
