/*
 * Finds out what an open file carries besides its bytes, and strips what can be stripped.
 * AskExtras collects raw counts and errnos, Look reduces each to none, some or unknown, and
 * ExtrasOf and WhatToShed decide from those without a system call. ShedAttributes runs the whole
 * path: ask, decide, remove, then ask again to confirm.
 */
#include "Fs/FileExtras.h"

#include <cerrno>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <sys/types.h>

#if defined(__linux__)
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/xattr.h>
#elif defined(__APPLE__)
#include <sys/acl.h>
#include <sys/fcntl.h>
#if __has_include(<sys/xattr.h>)
#include <sys/xattr.h>
#else
// Some cross-compiling kits for macOS lack this header: the two calls as the system declares them.
extern "C" ssize_t flistxattr(int fd, char* namebuff, size_t size, int options);
extern "C" int fremovexattr(int fd, const char* name, int options);
#endif
#endif

namespace Zur::Vorn::Fs {

namespace {

enum class Seen { None, Some, Unknown };

// The count matters only when mError is 0. An answer never asked for keeps its defaults, 0 and 0,
// and so reads as None, as the access list does on Linux.
Seen Look(const ExtrasAnswer& answer)
{
    if (answer.mError == 0)
        return answer.mFound != 0 ? Seen::Some : Seen::None;
    // The file system keeps nothing of the kind, or (an access list) there is none.
    const int error = answer.mError;
    return error == ENOTSUP || error == EOPNOTSUPP || error == ENOTTY || error == ENOENT
               ? Seen::None
               : Seen::Unknown;
}

ExtrasAnswer Answered(long long result)
{
    // Reads errno, so it must be handed the result straight from the call, with nothing in between
    // that could change errno.
    return result < 0 ? ExtrasAnswer{0, errno} : ExtrasAnswer{result, 0};
}

ssize_t ListAttributes(int file, char* names, std::size_t size)
{
#if defined(__APPLE__)
    return flistxattr(file, names, size, 0);
#else
    return flistxattr(file, names, size);
#endif
}

bool RemoveAttribute(int file, const char* name)
{
#if defined(__APPLE__)
    return fremovexattr(file, name, 0) == 0;
#else
    return fremovexattr(file, name) == 0;
#endif
}

// Every attribute of the file removed, each by the name the list gave.
bool RemoveAttributes(int file)
{
    // The first call only measures. A list that has grown by the second call no longer fits, and
    // that call fails; one that has shrunk is bounded by `listed`.
    const ssize_t length = ListAttributes(file, nullptr, 0);
    if (length <= 0)
        return length == 0;
    std::string names(std::size_t(length), '\0');
    const ssize_t listed = ListAttributes(file, names.data(), names.size());
    if (listed < 0)
        return false;
    // The names lie end to end, each closed by a zero byte. For "user.a" and "user.bc", `at` goes
    // 0, 7, 15 and stops. The walk is over a copy, so removing attributes does not shift it.
    for (std::size_t at = 0; at < std::size_t(listed); at += std::strlen(&names[at]) + 1)
        if (!RemoveAttribute(file, &names[at]))
            return false;
    return true;
}

// The file's access list removed where it is kept apart from the attributes.
bool RemoveAccessList(int file)
{
#if defined(__APPLE__)
    filesec_t security = filesec_init();
    const bool removed = security &&
                         filesec_set_property(security, FILESEC_ACL, _FILESEC_REMOVE_ACL) == 0 &&
                         fchmodx_np(file, security) == 0;
    filesec_free(security);
    return removed;
#else
    (void)file;
    return true;
#endif
}

} // namespace

Extras ExtrasOf(const ExtrasAnswers& answers)
{
    const Seen attributes = Look(answers.mAttributes);
    const Seen accessList = Look(answers.mAccessList);
    // Flags weigh more than the rest: set or unknown, they make the file Lasting whatever else it
    // carries. Attributes of length 24 with ENOTTY for the flags come to Attributes; EIO for the
    // attributes comes to Lasting.
    if (Look(answers.mFlags) != Seen::None || attributes == Seen::Unknown ||
        accessList == Seen::Unknown)
        return Extras::Lasting;
    return attributes == Seen::None && accessList == Seen::None ? Extras::None : Extras::Attributes;
}

ExtrasAnswers AskExtras(int file)
{
    ExtrasAnswers answers;
    answers.mAttributes = Answered(ListAttributes(file, nullptr, 0));
#if defined(__linux__)
    int flags = 0;
    answers.mFlags = ioctl(file, FS_IOC_GETFLAGS, &flags) == 0
                         ? ExtrasAnswer{flags & FS_FL_USER_VISIBLE, 0}
                         : ExtrasAnswer{0, errno};
#elif defined(__APPLE__)
    if (const acl_t list = acl_get_fd_np(file, ACL_TYPE_EXTENDED)) {
        acl_entry_t entry = nullptr;
        answers.mAccessList = {acl_get_entry(list, ACL_FIRST_ENTRY, &entry) == 0 ? 1 : 0, 0};
        acl_free(list);
    } else {
        answers.mAccessList = {0, errno};
    }
    struct stat status {};
    answers.mFlags =
        fstat(file, &status) == 0 ? ExtrasAnswer{status.st_flags, 0} : ExtrasAnswer{0, errno};
#endif
    return answers;
}

Shedding WhatToShed(const ExtrasAnswers& answers)
{
    // The default Shedding has mPossible false, so nothing is removed from a file that could not
    // be fully stripped.
    if (ExtrasOf(answers) == Extras::Lasting)
        return {};
    return {true, Look(answers.mAttributes) == Seen::Some, Look(answers.mAccessList) == Seen::Some};
}

bool ShedAttributes(int file)
{
    const Shedding shedding = WhatToShed(AskExtras(file));
    // Nothing to remove is success when the answers were clear, and failure when they were
    // Lasting.
    if (!shedding.mPossible || (!shedding.mAttributes && !shedding.mAccessList))
        return shedding.mPossible;
    // The first failed removal ends the work, and what was already removed is not put back. Asking
    // again catches anything that remains or was added meanwhile.
    return (!shedding.mAttributes || RemoveAttributes(file)) &&
           (!shedding.mAccessList || RemoveAccessList(file)) &&
           ExtrasOf(AskExtras(file)) == Extras::None;
}

} // namespace Zur::Vorn::Fs
