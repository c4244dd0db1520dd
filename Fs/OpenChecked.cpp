#include "Fs/OpenChecked.h"

#include "Fs/Descriptor.h"
#include "Fs/ErrorText.h"
#include "Fs/LookAt.h"

#include <cerrno>
#include <fcntl.h>

namespace Zur::Vorn::Fs {

int OpenChecked(int folder, const std::string& name, Wanted wanted, bool mayBeLink,
                const struct stat* seen, std::string& reason)
{
    const bool wantFolder = wanted == Wanted::Folder;
    const int flags = O_RDONLY | O_NONBLOCK | O_CLOEXEC | (mayBeLink ? 0 : O_NOFOLLOW) |
                      (wantFolder ? O_DIRECTORY : 0);
    int file;
    do
        file = openat(folder, name.c_str(), flags);
    while (file < 0 && errno == EINTR);
    if (file < 0) {
        const int error = errno;
        // O_NOFOLLOW meets a link as ELOOP, or with O_DIRECTORY as ENOTDIR: a look says which.
        const Look::Kind kind = error == ELOOP || error == ENOTDIR
                                    ? LookAt(folder, name.c_str()).mKind
                                    : Look::Kind::None;
        if (kind == Look::Kind::Link && !mayBeLink)
            reason = "is a symbolic link";
        else if (kind != Look::Kind::None &&
                 (error == ELOOP ? kind != Look::Kind::Link : kind == Look::Kind::Folder))
            reason = "was replaced while being read";
        else
            reason = ErrorText(error);
        return -1;
    }
    return Checked(file, wanted, seen, reason);
}

int Checked(int fd, Wanted wanted, const struct stat* seen, std::string& reason)
{
    Descriptor file(fd);
    const bool wantFolder = wanted == Wanted::Folder;
    struct stat status {};
    if (fstat(file.Get(), &status) != 0)
        reason = ErrorText(errno);
    else if (wantFolder ? !S_ISDIR(status.st_mode) : !S_ISREG(status.st_mode))
        reason = wantFolder ? "is not a folder" : "is not a regular file";
    else if (seen && (status.st_dev != seen->st_dev || status.st_ino != seen->st_ino))
        reason = "was replaced while being read";
    else
        return file.Release();
    return -1;
}

} // namespace Zur::Vorn::Fs
