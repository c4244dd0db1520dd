/*
 * Hands out an open lock file that is private to the effective user. A look at the name comes
 * first, then an open checked against that look, then a test of the opened file itself. Where that
 * ends badly, OpenLockFile makes or replaces the file, while OpenOwnLockFile only answers with an
 * error. No lock is taken here: that is left to the caller, who asks StandsAt once it holds one.
 */
#include "Fs/LockFile.h"

#include "Fs/ErrorText.h"
#include "Fs/ExactMode.h"
#include "Fs/LookAt.h"
#include "Fs/OpenAt.h"
#include "Fs/OpenChecked.h"
#include "Fs/ReplaceFile.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Zur::Vorn::Fs {

namespace {

constexpr mode_t gLockMode = 0600;

bool Private(int file)
{
    // The mask 07777 takes in the setuid, setgid and sticky bits, so 04600 fails as 0640 does. A
    // failed fstat counts as not private.
    struct stat status {};
    return fstat(file, &status) == 0 && S_ISREG(status.st_mode) && status.st_uid == geteuid() &&
           (status.st_mode & 07777) == gLockMode && status.st_nlink == 1 && !HasAccessList(file);
}

Opened Answer(Descriptor file, int error)
{
    if (file)
        return Opened{std::move(file), 0, {}};
    return Opened{Descriptor(), error, ErrorText(error)};
}

// A new lock file at the name, made with its mode from the start: nobody can open it even
// before its access list, inherited from the folder, is gone.
Opened Make(int folder, const std::string& name)
{
    // O_EXCL fails with EEXIST on whatever holds the name, a dangling link included; OpenLockFile
    // relies on that errno to look again.
    Descriptor file(OpenAt(folder, name.c_str(),
                           O_RDONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC,
                           gLockMode));
    if (!file)
        return Answer(std::move(file), errno);
    if (const int error = SetExactMode(file.Get(), gLockMode)) {
        unlinkat(folder, name.c_str(), 0);
        return Answer(Descriptor(), error);
    }
    return Answer(std::move(file), 0);
}

Opened Replace(int folder, const std::string& name, const std::string& stem)
{
    ReplaceRules rules;
    rules.mKeepOpen = true;
    rules.mMode = gLockMode;
    Replacement replaced = ReplaceFile(
        folder, name, stem, [](int file) { return SetExactMode(file, gLockMode); }, rules);
    if (!replaced.Renamed())
        return Answer(Descriptor(), replaced.mError);
    return Answer(std::move(replaced.mFile), 0);
}

} // namespace

Opened OpenLockFile(int folder, const std::string& name, const std::string& stem)
{
    Look look = LookAt(folder, name.c_str());
    // Another run may make it first, once: it is then looked at as any other.
    if (look.mKind == Look::Kind::None && look.mError == ENOENT) {
        Opened made = Make(folder, name);
        if (made || made.mError != EEXIST)
            return made;
        look = LookAt(folder, name.c_str());
    }
    if (look.mKind == Look::Kind::File) {
        Opened standing = OpenChecked(folder, name, Wanted::File, false, &look.mStatus);
        if (standing && Private(standing.mFd.Get()))
            return standing;
    } else if (look.mKind == Look::Kind::None) {
        // ENOENT gets here when the name that made Make fail with EEXIST is gone by the second
        // look; the making is not tried again.
        return Answer(Descriptor(), look.mError);
    }
    // Reached by a link, folder or device at the name, and by a file that failed its open or
    // Private, such as one swapped after the look.
    return Replace(folder, name, stem);
}

Opened OpenOwnLockFile(int folder, const std::string& name)
{
    const Look look = LookAt(folder, name.c_str());
    if (look.mKind == Look::Kind::None)
        return Answer(Descriptor(), look.mError);
    if (look.mKind != Look::Kind::File)
        return Answer(Descriptor(), EPERM);
    Opened standing = OpenChecked(folder, name, Wanted::File, false, &look.mStatus);
    if (standing && !Private(standing.mFd.Get()))
        return Answer(Descriptor(), EPERM);
    return standing;
}

bool StandsAt(int file, int folder, const std::string& name)
{
    struct stat opened {};
    struct stat standing {};
    // Inode numbers are unique only within a device, so both must agree. A missing name answers
    // false, as does a symbolic link to the file.
    return fstat(file, &opened) == 0 &&
           fstatat(folder, name.c_str(), &standing, AT_SYMLINK_NOFOLLOW) == 0 &&
           opened.st_dev == standing.st_dev && opened.st_ino == standing.st_ino;
}

} // namespace Zur::Vorn::Fs
