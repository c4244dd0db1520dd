#include "Fs/MarkedFolder.h"

#include "Fs/ExactMode.h"
#include "Fs/FolderFlags.h"
#include "Fs/ListFolder.h"
#include "Fs/Mark.h"
#include "Fs/OpenAt.h"
#include "Fs/RemoveTree.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace Zur::Vorn::Fs {

namespace {

bool SameFolder(int parent, const std::string& name, const struct stat& folder)
{
    struct stat status {};
    return fstatat(parent, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0 &&
           status.st_dev == folder.st_dev && status.st_ino == folder.st_ino;
}

} // namespace

int RemoveMarkedFolder(int parent, const std::string& name, int folder, const struct stat& status)
{
    if (const int error = RemoveContents(folder))
        return error;
    if (!SameFolder(parent, name, status))
        return 0;
    return unlinkat(parent, name.c_str(), AT_REMOVEDIR) == 0 || errno == ENOENT ? 0 : errno;
}

int EmptyFolder(int folder)
{
    return ListFolder(folder, [](const char*, ListedType) { return EEXIST; });
}

bool LockedByAnother(int folder)
{
    return flock(folder, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
}

bool IsMarkedFolder(int folder, const struct stat& status, const std::string& mark)
{
    return S_ISDIR(status.st_mode) && status.st_uid == geteuid() &&
           (status.st_mode & 07777) == 0700 && !HasAccessList(folder) && HasMark(folder, mark);
}

MarkedFolder MakeMarkedFolder(int parent, const std::string& name, const std::string& mark)
{
    MarkedFolder made;
    if (mkdirat(parent, name.c_str(), 0700) != 0) {
        made.mError = errno;
        return made;
    }
    made.mError = EEXIST;
    Descriptor folder(OpenAt(parent, name.c_str(), gFolderFlags));
    struct stat& status = made.mStatus;
    if (!folder || fstat(folder.Get(), &status) != 0 || !S_ISDIR(status.st_mode) ||
        status.st_uid != geteuid())
        return made;
    // The lock, held as long as the run, tells another run that this folder is in use; one
    // that reset the name before the lock was taken leaves the name to another folder. A folder
    // that holds anything is not the one just made: another user who may write the parent can
    // exchange a folder of root's that they can write, holding their own entries, for the new
    // one between its making and its opening.
    if (LockedByAnother(folder.Get()) || !SameFolder(parent, name, status))
        return made;
    if (const int error = EmptyFolder(folder.Get())) {
        made.mError = error;
        return made;
    }
    // Made in a folder whose default access list grants someone else, it inherited that grant;
    // once it has none, nobody else can put anything in it, and it is checked empty again.
    if (const int error = SetExactMode(folder.Get(), 0700)) {
        made.mError = error;
        made.mStep = "cannot make the folder private";
        return made;
    }
    if (const int error = EmptyFolder(folder.Get())) {
        made.mError = error;
        return made;
    }
    // Where the file system keeps no mark, no later run will reset this folder: it is left whole
    // rather than guessed to be a leftover.
    (void)SetMark(folder.Get(), mark);
    made.mFd = std::move(folder);
    made.mError = 0;
    return made;
}

} // namespace Zur::Vorn::Fs
