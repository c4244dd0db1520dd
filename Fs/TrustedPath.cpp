#include "Fs/TrustedPath.h"

#include "Fs/ErrorText.h"
#include "Fs/LookAt.h"
#include "Fs/Ownership.h"
#include "Fs/PathNames.h"

#include <cerrno>
#include <climits>
#include <deque>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#if defined(__linux__)
#include <linux/magic.h>
#include <sys/vfs.h>
#endif

namespace Zur::Vorn::Fs {

namespace {

constexpr int gFolderFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;
// As many links as the system itself follows in one path.
constexpr int gMaxLinks = 40;

// The names still to walk, with those of a followed link's target put in front.
void Split(const std::string& path, std::deque<std::string>& names, bool atFront)
{
    std::deque<std::string> parts;
    PathNames split(path);
    for (std::string_view name; split.Next(name);)
        if (!name.empty() && name != ".")
            parts.emplace_back(name);
    names.insert(atFront ? names.begin() : names.end(), parts.begin(), parts.end());
}

int OpenName(int folder, const std::string& name, int flags)
{
    int opened;
    do
        opened = openat(folder, name.c_str(), flags);
    while (opened < 0 && errno == EINTR);
    return opened;
}

bool IsKernelsProcessFiles(int folder)
{
#if defined(__linux__)
    struct statfs system {};
    return fstatfs(folder, &system) == 0 && system.f_type == PROC_SUPER_MAGIC;
#else
    // Elsewhere /dev/fd/N is no link, and opens as the file itself.
    (void)folder;
    return false;
#endif
}

// Why the link `name` in `folder` may not be followed; empty when it may.
std::string Distrust(int folder, const std::string& name, const struct stat& link)
{
    struct stat place {};
    if (fstat(folder, &place) != 0)
        return ErrorText(errno);
    switch (TrustOfLink(link, place, geteuid())) {
    case LinkTrust::Follow:
        // An access list may let others write a folder whose mode says nobody may; the sticky
        // bit still keeps them from swapping a link of one name.
        if (!AccessListLetsOthersWrite(folder, place, geteuid()) ||
            ((place.st_mode & S_ISVTX) != 0 && link.st_nlink == 1))
            return {};
        break;
    case LinkTrust::OtherOwner:
        return name + ": a symbolic link of another user (uid " + std::to_string(link.st_uid) +
               "), not followed";
    case LinkTrust::OthersMayWrite:
        break;
    }
    return name + ": a symbolic link in a folder another user may write, not followed";
}

bool IsAbsolute(const std::string& path)
{
    return !path.empty() && path[0] == '/';
}

// The walk itself, from `folder`, which it takes: "/" for an absolute path, a descriptor of the
// walk's own, or -1 with errno set when there is none.
int Walk(int folder, const std::string& path, int flags, std::string& problem, WalkPolicy policy)
{
    std::deque<std::string> names;
    Split(path, names, false);
    if (!path.empty() && path.back() == '/')
        flags |= O_DIRECTORY;
    const bool followLast = (flags & O_NOFOLLOW) == 0;
    int links = 0;
    int failure = 0;
    while (folder >= 0) {
        if (names.empty())
            return folder;
        const std::string name = names.front();
        names.pop_front();
        const bool last = names.empty();
        const int nameFlags = last ? flags | O_NOFOLLOW | O_CLOEXEC : gFolderFlags;
        int next = OpenName(folder, name, nameFlags);
        // Only a name that is a folder, or is to be one, is made.
        if (next < 0 && errno == ENOENT && (policy & gMakeFolders) != 0 &&
            (nameFlags & O_DIRECTORY) != 0) {
            if (mkdirat(folder, name.c_str(), 0777) == 0 || errno == EEXIST)
                next = OpenName(folder, name, nameFlags);
        }
        if (next >= 0) {
            close(folder);
            if (last)
                return next;
            folder = next;
            continue;
        }
        const int error = errno;
        // The open refuses a link whatever the system's errno for it; the look tells.
        const Look look = LookAt(folder, name.c_str());
        if (look.mKind != Look::Kind::Link) {
            problem = ErrorText(error);
            failure = error;
            break;
        }
        failure = ELOOP;
        if (last && !followLast) {
            problem = name + ": a symbolic link, not followed";
            break;
        }
        if (problem = Distrust(folder, name, look.mStatus); !problem.empty())
            break;
        if ((policy & gKernelLinks) != 0 && IsKernelsProcessFiles(folder)) {
            next = OpenName(folder, name, nameFlags & ~O_NOFOLLOW);
            if (next < 0) {
                failure = errno;
                problem = ErrorText(failure);
                break;
            }
            close(folder);
            if (last)
                return next;
            folder = next;
            continue;
        }
        char target[PATH_MAX];
        const ssize_t length = readlinkat(folder, name.c_str(), target, sizeof target);
        if (++links > gMaxLinks || length <= 0 || std::size_t(length) >= sizeof target) {
            failure = links > gMaxLinks ? ELOOP : length < 0 ? errno : ENAMETOOLONG;
            problem = ErrorText(failure);
            break;
        }
        const std::string leadsTo(target, std::size_t(length));
        // A link that ends in "/" names a folder, as the system reads it.
        if (last && leadsTo.back() == '/')
            flags |= O_DIRECTORY;
        Split(leadsTo, names, true);
        if (leadsTo[0] == '/') {
            close(folder);
            folder = open("/", gFolderFlags);
        }
    }
    if (folder >= 0) {
        close(folder);
    } else {
        failure = errno;
        if (problem.empty())
            problem = ErrorText(failure);
    }
    errno = failure;
    return -1;
}

} // namespace

int OpenTrusted(const std::string& path, int flags, std::string& problem, WalkPolicy policy)
{
    return Walk(open(IsAbsolute(path) ? "/" : ".", gFolderFlags), path, flags, problem, policy);
}

int OpenTrustedAt(int folder, const std::string& name, int flags, std::string& problem,
                  WalkPolicy policy)
{
    // The folder opened afresh, which the walk closes as it moves on: a descriptor of its own
    // that shares no reading position with the caller's, who may be listing the folder.
    return Walk(IsAbsolute(name) ? open("/", gFolderFlags) : OpenName(folder, ".", gFolderFlags),
                name, flags, problem, policy);
}

} // namespace Zur::Vorn::Fs
