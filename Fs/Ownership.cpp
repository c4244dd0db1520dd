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

bool GroupOfRoots(gid_t group)
{
#if defined(__APPLE__)
    constexpr gid_t gAdmin = 80;
    return group == 0 || group == gAdmin;
#else
    return group == 0;
#endif
}

#if defined(__linux__)
// The kernel's form of an access list: a version, then entries of a tag, permissions and an id.
constexpr std::uint16_t gUser = 0x02, gGroupObject = 0x04, gGroup = 0x08, gMask = 0x10;
constexpr std::uint16_t gWrite = 0x02;

struct ListEntry {
    std::uint16_t mTag;
    std::uint16_t mPermissions;
    std::uint32_t mId;
};
#endif

} // namespace

bool AccessListLetsOthersWrite(int fd, const struct stat& status, uid_t user)
{
#if defined(__linux__)
    const ssize_t size = fgetxattr(fd, "system.posix_acl_access", nullptr, 0);
    if (size <= 0)
        return false;
    std::vector<char> list(static_cast<std::size_t>(size));
    const ssize_t got = fgetxattr(fd, "system.posix_acl_access", list.data(), list.size());
    constexpr std::size_t gHeader = 4;
    if (got < ssize_t(gHeader) || (std::size_t(got) - gHeader) % sizeof(ListEntry) != 0)
        return true; // a list that cannot be read is not trusted
    std::vector<ListEntry> entries((std::size_t(got) - gHeader) / sizeof(ListEntry));
    std::memcpy(entries.data(), list.data() + gHeader, entries.size() * sizeof(ListEntry));
    bool maskWrites = true;
    for (const ListEntry& entry : entries)
        if (entry.mTag == gMask)
            maskWrites = (entry.mPermissions & gWrite) != 0;
    for (const ListEntry& entry : entries) {
        if ((entry.mPermissions & gWrite) == 0 || !maskWrites)
            continue;
        if ((entry.mTag == gUser && !Trusted(entry.mId, user)) ||
            (entry.mTag == gGroup && !GroupOfRoots(entry.mId)) ||
            (entry.mTag == gGroupObject && !GroupOfRoots(status.st_gid)))
            return true;
    }
    return false;
#elif defined(__APPLE__)
    (void)status;
    (void)user;
    const acl_t list = acl_get_fd_np(fd, ACL_TYPE_EXTENDED);
    if (!list)
        return false;
    acl_entry_t entry;
    const bool any = acl_get_entry(list, ACL_FIRST_ENTRY, &entry) == 0;
    acl_free(list);
    return any;
#else
    (void)fd;
    (void)status;
    (void)user;
    return false;
#endif
}

Ownership OwnershipOf(const struct stat& status, uid_t user)
{
    if (!Trusted(status.st_uid, user))
        return Ownership::OtherOwner;
    if ((status.st_mode & S_IWOTH) != 0 ||
        ((status.st_mode & S_IWGRP) != 0 && !GroupOfRoots(status.st_gid)))
        return Ownership::OthersMayWrite;
    return Ownership::Safe;
}

const char* DistrustOfFile(int fd, const struct stat& status, uid_t user)
{
    switch (OwnershipOf(status, user)) {
    case Ownership::Safe:
        if (!AccessListLetsOthersWrite(fd, status, user))
            return nullptr;
        break;
    case Ownership::OtherOwner:
        return "owned by another user";
    case Ownership::OthersMayWrite:
        break;
    }
    return "writable by another user";
}

LinkTrust TrustOfLink(const struct stat& link, const struct stat& folder, uid_t user)
{
    if (!Trusted(link.st_uid, user))
        return LinkTrust::OtherOwner;
    const Ownership place = OwnershipOf(folder, user);
    if (place == Ownership::Safe)
        return LinkTrust::Follow;
    const bool sticky = (folder.st_mode & S_ISVTX) != 0;
    if (place == Ownership::OthersMayWrite && sticky && link.st_nlink == 1)
        return LinkTrust::Follow;
    return LinkTrust::OthersMayWrite;
}

bool NobodyElseMayWrite(int folder, const struct stat& status, uid_t writer)
{
    return OwnershipOf(status, writer) == Ownership::Safe &&
           !AccessListLetsOthersWrite(folder, status, writer);
}

bool MayReadHardLink(const struct stat& file, int folder, const struct stat& folderStatus,
                     uid_t user)
{
    return !S_ISREG(file.st_mode) || file.st_nlink <= 1 ||
           NobodyElseMayWrite(folder, folderStatus, user) ||
           NobodyElseMayWrite(folder, folderStatus, file.st_uid);
}

} // namespace Zur::Vorn::Fs
