/*
 * Decides whether someone besides root and a given user could change a file, folder or link.
 * OwnershipOf weighs the owner and mode bits; OwnershipOfOpen goes on to the access list, which
 * AskAccessList fetches and ListLetsOthersWrite judges, so asking the system stays apart from the
 * verdict. The rules for symbolic and hard links build on the Ownership of the folder. Nothing is
 * kept between calls, so a descriptor and the status passed with it must belong together.
 */
#include "Fs/Ownership.h"

#include <cstdint>
#include <cstring>
#include <vector>

#if defined(__linux__)
#include <sys/xattr.h>
#elif defined(__APPLE__)
#include <sys/acl.h>
#endif

namespace Zur::Vorn::Fs {

namespace {

bool Trusted(uid_t owner, uid_t user)
{
    return owner == 0 || owner == user;
}

// Root's group, and on macOS admin, whose members can become root anyway.
bool GroupOfRoots(gid_t group, System system)
{
    constexpr gid_t gAdmin = 80;
    return group == 0 || (system == System::MacOS && group == gAdmin);
}

// The kernel's form of a Linux access list: a version, then entries of a tag, permissions and
// an id.
constexpr std::uint16_t gUser = 0x02, gGroupObject = 0x04, gGroup = 0x08, gMask = 0x10;
constexpr std::uint16_t gWrite = 0x02;

struct ListEntry {
    std::uint16_t mTag;
    std::uint16_t mPermissions;
    std::uint32_t mId;
};

bool KernelListLetsOthersWrite(const std::string& list, const struct stat& status, uid_t user)
{
    constexpr std::size_t gHeader = 4;
    if (list.size() < gHeader || (list.size() - gHeader) % sizeof(ListEntry) != 0)
        return true; // a list that cannot be read is not trusted
    // Entries take 2 + 2 + 4 = 8 bytes without padding, so a list of 28 bytes holds (28 - 4) / 8 =
    // 3 of them.
    std::vector<ListEntry> entries((list.size() - gHeader) / sizeof(ListEntry));
    std::memcpy(entries.data(), list.data() + gHeader, entries.size() * sizeof(ListEntry));
    // The mask caps named users, named groups and the owning group, so it is found before any
    // entry is judged: a user entry of rw- under a mask of r-- cannot write. Without a mask the
    // entries count in full.
    bool maskWrites = true;
    for (const ListEntry& entry : entries)
        if (entry.mTag == gMask)
            maskWrites = (entry.mPermissions & gWrite) != 0;
    for (const ListEntry& entry : entries) {
        if ((entry.mPermissions & gWrite) == 0 || !maskWrites)
            continue;
        if ((entry.mTag == gUser && !Trusted(entry.mId, user)) ||
            (entry.mTag == gGroup && !GroupOfRoots(entry.mId, System::Linux)) ||
            (entry.mTag == gGroupObject && !GroupOfRoots(status.st_gid, System::Linux)))
            return true;
    }
    return false;
}

// The link rule, with the folder's ownership as its own rule weighs it.
LinkTrust TrustOfLinkInPlace(const struct stat& link, const struct stat& folder, Ownership place,
                             uid_t user)
{
    if (!Trusted(link.st_uid, user))
        return LinkTrust::OtherOwner;
    if (place == Ownership::Safe)
        return LinkTrust::Follow;
    const bool sticky = (folder.st_mode & S_ISVTX) != 0;
    // The sticky bit does not bind the folder's owner, so OtherOwner never gets here. In root's
    // folder of mode 1777, root's link is followed with a link count of 1 and refused with 2.
    if (place == Ownership::OthersMayWrite && sticky && link.st_nlink == 1)
        return LinkTrust::Follow;
    return LinkTrust::OthersMayWrite;
}

} // namespace

AccessListAnswer AskAccessList(int fd)
{
    AccessListAnswer answer;
#if defined(__linux__)
    const ssize_t size = fgetxattr(fd, "system.posix_acl_access", nullptr, 0);
    if (size <= 0)
        return answer;
    answer.mKernelForm.resize(std::size_t(size));
    const ssize_t got = fgetxattr(fd, "system.posix_acl_access", answer.mKernelForm.data(),
                                  answer.mKernelForm.size());
    // The list may vanish or grow after its size was asked; the second call then yields nothing,
    // and ListLetsOthersWrite takes that as writable by others.
    answer.mUnreadable = got <= 0;
    answer.mKernelForm.resize(got < 0 ? 0 : std::size_t(got));
#elif defined(__APPLE__)
    if (const acl_t list = acl_get_fd_np(fd, ACL_TYPE_EXTENDED)) {
        acl_entry_t entry;
        answer.mHasEntry = acl_get_entry(list, ACL_FIRST_ENTRY, &entry) == 0;
        acl_free(list);
    }
#else
    (void)fd;
#endif
    return answer;
}

bool ListLetsOthersWrite(const AccessListAnswer& answer, const struct stat& status, uid_t user,
                         System system)
{
    if (answer.mUnreadable)
        return true;
    switch (system) {
    case System::Linux:
        return !answer.mKernelForm.empty() &&
               KernelListLetsOthersWrite(answer.mKernelForm, status, user);
    case System::MacOS:
        return answer.mHasEntry;
    case System::Other:
        break;
    }
    return false;
}

bool AccessListLetsOthersWrite(int fd, const struct stat& status, uid_t user)
{
    return ListLetsOthersWrite(AskAccessList(fd), status, user);
}

Ownership OwnershipOf(const struct stat& status, uid_t user, System system)
{
    if (!Trusted(status.st_uid, user))
        return Ownership::OtherOwner;
    if ((status.st_mode & S_IWOTH) != 0 ||
        ((status.st_mode & S_IWGRP) != 0 && !GroupOfRoots(status.st_gid, system)))
        return Ownership::OthersMayWrite;
    return Ownership::Safe;
}

Ownership OwnershipOfOpen(int fd, const struct stat& status, uid_t user)
{
    const Ownership byMode = OwnershipOf(status, user);
    // The list is asked for only when the mode finds nobody, since it can add writers but never
    // clear an owner or a write bit already refused.
    if (byMode == Ownership::Safe && AccessListLetsOthersWrite(fd, status, user))
        return Ownership::OthersMayWrite;
    return byMode;
}

const char* DistrustOfFile(int fd, const struct stat& status, uid_t user)
{
    switch (OwnershipOfOpen(fd, status, user)) {
    case Ownership::Safe:
        return nullptr;
    case Ownership::OtherOwner:
        return "owned by another user";
    case Ownership::OthersMayWrite:
        break;
    }
    return "writable by another user";
}

LinkTrust TrustOfLink(const struct stat& link, const struct stat& folder, uid_t user, System system)
{
    return TrustOfLinkInPlace(link, folder, OwnershipOf(folder, user, system), user);
}

LinkTrust TrustOfLinkIn(int folder, const struct stat& folderStatus, const struct stat& link,
                        uid_t user)
{
    return TrustOfLinkInPlace(link, folderStatus, OwnershipOfOpen(folder, folderStatus, user),
                              user);
}

bool MayReadHardLink(const struct stat& file, int folder, const struct stat& folderStatus,
                     uid_t user)
{
    // The second weighing puts the file's owner in the user's place. For a run as root, a file of
    // user 1000 with two links in that user's own 0755 folder fails the first and passes the
    // second; a file of user 1001 there fails both.
    return !S_ISREG(file.st_mode) || file.st_nlink <= 1 ||
           OwnershipOfOpen(folder, folderStatus, user) == Ownership::Safe ||
           OwnershipOfOpen(folder, folderStatus, file.st_uid) == Ownership::Safe;
}

} // namespace Zur::Vorn::Fs
