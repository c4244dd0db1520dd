#pragma once

#include "Fs/System.h"

#include <string>
#include <sys/stat.h>
#include <sys/types.h>

namespace Zur::Vorn::Fs {

// Who may change what a file or folder holds besides the run's own user. A run as root often
// meets paths through folders other users own or can write (a per-user plug-in folder, a
// shared folder); what such a user can rewrite or swap is not trusted.
enum class Ownership {
    Safe,           // owned by root or the run's user, and writable by nobody else
    OtherOwner,     // owned by another user, who can change it at will
    OthersMayWrite, // writable by others, or by a group whose members are not all root
};

// By its owner and the write bits of its mode alone. "Nobody else" means no write bit for others,
// and a group write bit only for root's group (and, on macOS, admin, whose members can become
// root anyway: /Applications and some /Library folders are root:admin 0775).
Ownership OwnershipOf(const struct stat& status, uid_t user, System system = gThisSystem);

// Why a symbolic link is followed or not.
enum class LinkTrust {
    Follow,
    OtherOwner,     // the link belongs to another user, who chose where it leads
    OthersMayWrite, // another user may swap the link, or plant a hard link to someone's link
};

// What the system answered, asked for the access list of an open file or folder.
struct AccessListAnswer {
    // Linux: the list in the kernel's form (the attribute system.posix_acl_access), empty where
    // there is none.
    std::string mKernelForm;
    // macOS: whether its extended list (acl_get_fd_np) holds an entry.
    bool mHasEntry = false;
    // A list stands there but could not be read.
    bool mUnreadable = false;
};

// Asks the system; nothing is changed.
AccessListAnswer AskAccessList(int fd);

// Whether the access list answered lets someone other than root, the run's user or root's group
// write the file or folder, as its mode bits alone may not show: on Linux a file with a list
// shows the list's mask as its group bits, so a root-owned file whose list grants another user
// write shows as rw-rw-r-- root root. On macOS, where lists never show in the mode, any list
// with an entry is taken to let others write. A list that cannot be read is not trusted.
bool ListLetsOthersWrite(const AccessListAnswer& answer, const struct stat& status, uid_t user,
                         System system = gThisSystem);

// The two at once, for the open file or folder.
bool AccessListLetsOthersWrite(int fd, const struct stat& status, uid_t user);

// The one rule by which a run trusts a file or folder it has open: who besides root and `user`
// owns it or may write it, by its owner and mode (OwnershipOf) and by its access list. Such a
// user could change it between its check and its use, or have made it from the start (a name
// they created first in a shared folder, which the caller then wrote into). It stays so while
// it is open, since only its owner, root or `user`, may change either. The archive zurinstall
// reads (DistrustOfFile), the folder a link stands in (TrustOfLinkIn) and the folder a hard link
// may have been put in (MayReadHardLink) are trusted by it; an earlier file an upgrade takes by
// its owner and mode (Fs/ReuseFile.h), where its access list decides how it is taken.
Ownership OwnershipOfOpen(int fd, const struct stat& status, uid_t user);

// Why a file a run reads may not be trusted (OwnershipOfOpen), or nullptr when it may: it is
// owned by another user, or writable by another user by its mode or its access list (as a copy
// made under umask 002 is, group-writable by a group that is not root's). The words say it of
// the file: "owned by another user", "writable by another user".
const char* DistrustOfFile(int fd, const struct stat& status, uid_t user);

// The link rule: a link is followed only when it belongs to root or the run's user and stands in
// a folder of root's or the run's user that nobody else may write, or that is sticky (so nobody
// else may rename or remove the link) while the link has a single hard link (a hard link to
// root's own link, planted in a sticky folder, looks like root's). By the folder's mode alone.
LinkTrust TrustOfLink(const struct stat& link, const struct stat& folder, uid_t user,
                      System system = gThisSystem);

// The same for a link in the open `folder` (`folderStatus` its status), weighed by its access
// list too (OwnershipOfOpen), which may let others write a folder whose mode says nobody may;
// the sticky bit still keeps them from swapping a link of one name.
LinkTrust TrustOfLinkIn(int folder, const struct stat& folderStatus, const struct stat& link,
                        uid_t user);

// Whether a regular file opened from the open `folder` (`folderStatus` its status) may be read
// through the hard link it was opened by. Another user may link a file of root's, or of a third
// user's, into a folder they can write, where a run that packs or compares it would hand them its
// bytes, or where they differ from a guess. A file of more than one link is read only when nobody
// but its owner or root could have put this link there: nobody but root or the run's user may
// write the folder, or nobody but root or the file's owner (OwnershipOfOpen). A file of one link
// is read as it is.
bool MayReadHardLink(const struct stat& file, int folder, const struct stat& folderStatus,
                     uid_t user);

} // namespace Zur::Vorn::Fs
