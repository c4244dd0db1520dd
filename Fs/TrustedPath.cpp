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

// Why the link `name` in `folder` may not be followed; empty when it may.
std::string Distrust(int folder, const std::string& name, const struct stat& link)
{
    struct stat place {};
    if (fstat(folder, &place) != 0)
        return ErrorText(errno);
    switch (TrustOfLink(link, place, geteuid())) {
    case LinkTrust::Follow:
        return {};
    case LinkTrust::OtherOwner:
        return name + ": a symbolic link of another user (uid " + std::to_string(link.st_uid) + "), not followed";
    case LinkTrust::OthersMayWrite:
        break;
    }
    return name + ": a symbolic link in a folder another user may write, not followed";
}

} // namespace

int OpenTrusted(const std::string& path, int flags, std::string& problem)
{
    std::deque<std::string> names;
    Split(path, names, false);
    if (!path.empty() && path.back() == '/')
        flags |= O_DIRECTORY;
    const bool followLast = (flags & O_NOFOLLOW) == 0;
    int folder = open(!path.empty() && path[0] == '/' ? "/" : ".", gFolderFlags);
    int links = 0;
    while (folder >= 0) {
        if (names.empty())
            return folder;
        const std::string name = names.front();
        names.pop_front();
        const bool last = names.empty();
        int next;
        do
            next = openat(folder, name.c_str(), last ? flags | O_NOFOLLOW | O_CLOEXEC : gFolderFlags);
        while (next < 0 && errno == EINTR);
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
            break;
        }
        if (last && !followLast) {
            problem = name + ": a symbolic link, not followed";
            break;
        }
        if (problem = Distrust(folder, name, look.mStatus); !problem.empty())
            break;
        char target[PATH_MAX];
        const ssize_t length = readlinkat(folder, name.c_str(), target, sizeof target);
        if (++links > gMaxLinks || length <= 0 || std::size_t(length) >= sizeof target) {
            problem = ErrorText(links > gMaxLinks ? ELOOP : length < 0 ? errno : ENAMETOOLONG);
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
    if (folder >= 0)
        close(folder);
    else if (problem.empty())
        problem = ErrorText(errno);
    return -1;
}

} // namespace Zur::Vorn::Fs
