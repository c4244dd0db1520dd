/*
 * Clears the access lists of an open descriptor, then sets its mode. Each system's branch supplies
 * the same two helpers, one to detect an entry and one to remove the lists, and SetExactMode stops
 * at the first errno, so a failed removal leaves the mode unset.
 */
#include "Fs/ExactMode.h"

#include <cerrno>
#include <sys/stat.h>

#if defined(__linux__)
#include <sys/xattr.h>
#elif defined(__APPLE__)
#include <sys/acl.h>
#endif

namespace Zur::Vorn::Fs {

namespace {

#if defined(__linux__)
constexpr const char* gLists[] = {"system.posix_acl_access", "system.posix_acl_default"};

// The file system keeps no list of this kind here, or there is none.
bool NoList(int error)
{
    return error == ENODATA || error == ENOTSUP || error == EOPNOTSUPP;
}

bool HasEntry(int fd)
{
    // A size of 0 asks only for the length. An error other than NoList's counts as an entry, so a
    // list that cannot be read is never reported as absent.
    for (const char* list : gLists)
        if (fgetxattr(fd, list, nullptr, 0) >= 0 || !NoList(errno))
            return true;
    return false;
}

int RemoveAccessLists(int fd)
{
    for (const char* list : gLists)
        if (fremovexattr(fd, list) != 0 && !NoList(errno))
            return errno;
    return HasEntry(fd) ? EPERM : 0;
}
#elif defined(__APPLE__)
bool HasEntry(int fd)
{
    const acl_t list = acl_get_fd_np(fd, ACL_TYPE_EXTENDED);
    if (!list)
        return false;
    acl_entry_t entry;
    const bool any = acl_get_entry(list, ACL_FIRST_ENTRY, &entry) == 0;
    acl_free(list);
    return any;
}

int RemoveAccessLists(int fd)
{
    if (!HasEntry(fd))
        return 0;
    const acl_t empty = acl_init(0);
    if (!empty)
        return errno;
    const int set = acl_set_fd_np(fd, empty, ACL_TYPE_EXTENDED);
    // Saved before acl_free, which may change errno.
    const int error = errno;
    acl_free(empty);
    // ENOTSUP is let through here; the look that follows decides.
    if (set != 0 && error != ENOTSUP)
        return error;
    return HasEntry(fd) ? EPERM : 0;
}
#else
bool HasEntry(int)
{
    return false;
}

int RemoveAccessLists(int)
{
    return 0;
}
#endif

} // namespace

int SetExactMode(int fd, mode_t mode)
{
    if (const int error = RemoveAccessLists(fd))
        return error;
    // After the list: removing a Linux access list leaves its mask in the group bits.
    return fchmod(fd, mode) == 0 ? 0 : errno;
}

bool HasAccessList(int fd)
{
    return HasEntry(fd);
}

} // namespace Zur::Vorn::Fs
