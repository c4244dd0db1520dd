#include "Fs/TrustedPath.h"

#include "Fs/ErrorText.h"
#include "Fs/LookAt.h"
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

void Split(const std::string& path, std::deque<std::string>& names, bool atFront)
{
    std::deque<std::string> parts;
    PathNames split(path);
    for (std::string_view name; split.Next(name);)
        parts.emplace_back(name);
    if (atFront)
        names.insert(names.begin(), parts.begin(), parts.end());
    else
        names.insert(names.end(), parts.begin(), parts.end());
}

} // namespace

int OpenTrusted(const std::string& path, int flags, std::string& problem)
{
    std::deque<std::string> names;
    Split(path, names, false);
    // A final "/" asks for a folder, as it does of the system.
    if (!path.empty() && path.back() == '/')
        flags |= O_DIRECTORY;
    int folder = open(!path.empty() && path[0] == '/' ? "/" : ".", gFolderFlags);
    int links = 0;
    while (folder >= 0) {
        while (!names.empty() && (names.front().empty() || names.front() == "."))
            names.pop_front();
        if (names.empty())
            return folder;
        const std::string name = names.front();
        names.pop_front();
        bool last = true;
        for (const std::string& rest : names)
            last = last && (rest.empty() || rest == ".");
        const int next = openat(folder, name.c_str(), (last ? flags | O_NOFOLLOW | O_CLOEXEC : gFolderFlags));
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
        const uid_t owner = look.mStatus.st_uid;
        if (owner != geteuid() && owner != 0) {
            problem = name + ": a symbolic link of another user (uid " + std::to_string(owner) + "), not followed";
            break;
        }
        char target[PATH_MAX];
        const ssize_t length = readlinkat(folder, name.c_str(), target, sizeof target);
        if (++links > gMaxLinks || length <= 0 || std::size_t(length) >= sizeof target) {
            problem = ErrorText(links > gMaxLinks ? ELOOP : length < 0 ? errno : ENAMETOOLONG);
            break;
        }
        const std::string leadsTo(target, std::size_t(length));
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
