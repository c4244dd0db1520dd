/*
 * Opens names and judges the result by its descriptor, since a name can change between two calls.
 * OpenChecked passes what it opened to Checked, which fills in the status and tests kind and
 * identity. HardLinkChecked builds on that status to decide whether a file with several links may
 * be read. Each refusal carries an empty descriptor, an errno and the words for it.
 */
#include "Fs/OpenChecked.h"

#include "Fs/ErrorText.h"
#include "Fs/LookAt.h"
#include "Fs/OpenAt.h"
#include "Fs/Ownership.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace Zur::Vorn::Fs {

namespace {

Opened Refused(int error, std::string problem, const struct stat& status = {})
{
    return Opened{Descriptor(), error, std::move(problem), status};
}

} // namespace

Opened OpenChecked(int folder, const std::string& name, Wanted wanted, bool mayBeLink,
                   const struct stat* seen)
{
    const bool wantFolder = wanted == Wanted::Folder;
    // O_NONBLOCK keeps the open of a FIFO from waiting for a writer, so that Checked gets to
    // refuse it by its kind.
    const int flags = O_RDONLY | O_NONBLOCK | O_CLOEXEC | (mayBeLink ? 0 : O_NOFOLLOW) |
                      (wantFolder ? O_DIRECTORY : 0);
    const int file = OpenAt(folder, name.c_str(), flags);
    if (file < 0) {
        // Saved before LookAt, whose own calls may change errno.
        const int error = errno;
        // O_NOFOLLOW meets a link as ELOOP, or with O_DIRECTORY as ENOTDIR: a look says which.
        const Look::Kind kind = error == ELOOP || error == ENOTDIR
                                    ? LookAt(folder, name.c_str()).mKind
                                    : Look::Kind::None;
        if (kind == Look::Kind::Link && !mayBeLink)
            return Refused(ELOOP, "is a symbolic link");
        // The look contradicts the error, so the name changed in between: ELOOP but no link there
        // now, or ENOTDIR but a folder there now. ENOTDIR with a regular file still there agrees,
        // and keeps the system's words.
        if (kind != Look::Kind::None &&
            (error == ELOOP ? kind != Look::Kind::Link : kind == Look::Kind::Folder))
            return Refused(ESTALE, "was replaced while being read");
        return Refused(error, ErrorText(error));
    }
    return Checked(Opened{Descriptor(file), 0, {}}, wanted, seen);
}

Opened Checked(Opened opened, Wanted wanted, const struct stat* seen)
{
    if (!opened)
        return opened;
    struct stat& status = opened.mStatus;
    if (fstat(opened.mFd.Get(), &status) != 0) {
        const int error = errno;
        return Refused(error, ErrorText(error));
    }
    if (wanted == Wanted::File && !S_ISREG(status.st_mode))
        return Refused(EINVAL, "is not a regular file", status);
    if (wanted == Wanted::Folder && !S_ISDIR(status.st_mode))
        return Refused(ENOTDIR, "is not a folder", status);
    // Without `seen` there is no earlier look to compare with, and kind alone decides.
    if (seen && (status.st_dev != seen->st_dev || status.st_ino != seen->st_ino))
        return Refused(ESTALE, "was replaced while being read", status);
    return opened;
}

Opened HardLinkChecked(Opened opened, int folder, const std::string& name)
{
    if (!opened)
        return opened;
    // A real file's mode has type bits, so a mode of 0 means the status was never filled in.
    if (opened.mStatus.st_mode == 0 && fstat(opened.mFd.Get(), &opened.mStatus) != 0) {
        const int error = errno;
        return Refused(error, ErrorText(error));
    }
    struct stat file = opened.mStatus;
    if (!S_ISREG(file.st_mode))
        return opened;
    if (file.st_nlink == 1) {
        // One look tells both at once: whether the name still holds the file, and its links.
        struct stat now {};
        if (fstatat(folder, name.c_str(), &now, AT_SYMLINK_NOFOLLOW) != 0 ||
            now.st_dev != file.st_dev || now.st_ino != file.st_ino)
            return Refused(ESTALE, "was replaced while being read", opened.mStatus);
        if (now.st_nlink == 1)
            return opened;
        // A link was added after the open: with 1 link then and 2 now, the file goes on to be
        // judged as a hard link.
        file.st_nlink = now.st_nlink;
    }
    struct stat place {};
    if (fstat(folder, &place) != 0) {
        const int error = errno;
        return Refused(error, ErrorText(error));
    }
    if (!MayReadHardLink(file, folder, place, geteuid()))
        return Refused(EPERM, "a hard link of another user's file, not read", opened.mStatus);
    return opened;
}

bool OthersMayLinkIn(int folder)
{
    struct stat status {};
    // Anything short of a clear Safe counts as yes, a failed fstat included.
    return fstat(folder, &status) != 0 ||
           OwnershipOfOpen(folder, status, geteuid()) != Ownership::Safe;
}

} // namespace Zur::Vorn::Fs
