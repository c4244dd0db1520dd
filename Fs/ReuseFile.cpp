#include "Fs/ReuseFile.h"

#include "Fs/Descriptor.h"
#include "Fs/ExactMode.h"
#include "Fs/FileExtras.h"
#include "Fs/OpenAt.h"
#include "Fs/Ownership.h"
#include "Fs/ReadFully.h"
#include "Fs/Unsupported.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#if defined(__linux__)
#include <linux/fs.h>
#include <sys/ioctl.h>
#elif defined(__APPLE__)
#include <sys/attr.h>
#include <sys/clonefile.h>
#include <time.h>
#endif

namespace Zur::Vorn::Fs {

namespace {

// A file of the run's user that nobody else may write by its mode (the trust rule's, where the
// file's access list decides how it is taken: WaysToTake), with a single link, and of what a new
// file would be: its mode and size.
bool Takeable(const struct stat& status, std::uint64_t size, mode_t mode)
{
    return S_ISREG(status.st_mode) && status.st_uid == geteuid() &&
           OwnershipOf(status, geteuid()) == Ownership::Safe && status.st_nlink == 1 &&
           (status.st_mode & 07777) == mode && std::uint64_t(status.st_size) == size;
}

bool SameBytes(int file, const FileWindow& source, std::uint64_t offset, std::uint64_t size,
               ReuseBuffers& buffers)
{
    if (source.mLength != UINT64_MAX && (offset > source.mLength || size > source.mLength - offset))
        return false;
    for (std::uint64_t done = 0; done < size;) {
        const std::size_t block =
            std::size_t(size - done < ReuseBuffers::gBlock ? size - done : ReuseBuffers::gBlock);
        if (ReadFullyAt(file, buffers.mEarlier.get(), block, done) != ssize_t(block) ||
            ReadFullyAt(source.mFd, buffers.mWanted.get(), block, source.mBase + offset + done) !=
                ssize_t(block) ||
            std::memcmp(buffers.mEarlier.get(), buffers.mWanted.get(), block) != 0)
            return false;
        done += block;
    }
    // Nothing beyond: the file did not grow while it was read.
    char extra = 0;
    return ReadFullyAt(file, &extra, 1, size) == 0;
}

// Whether no file of this run can be cloned: the file system cannot, or the staging folder is on
// another one than the earlier installation.
bool NeverClones(int error)
{
    return NotSupportedHere(error) || error == EXDEV;
}

#if defined(__APPLE__)
// A new file's times in place of a clone's, which are its file's: now, the creation time first.
bool MakeTimesNew(int file)
{
    struct timespec now {};
    struct attrlist which {};
    which.bitmapcount = ATTR_BIT_MAP_COUNT;
    which.commonattr = ATTR_CMN_CRTIME;
    return clock_gettime(CLOCK_REALTIME, &now) == 0 &&
           fsetattrlist(file, &which, &now, sizeof now, 0) == 0 && futimens(file, nullptr) == 0;
}
#endif

// A copy of the file's data that shares its blocks, where the file system can make one, and
// that carries nothing else of the file's, as a new file carries nothing.
bool Clone(int file, int target, const std::string& name, bool& mayClone)
{
#if defined(__APPLE__)
    if (fclonefileat(file, target, name.c_str(), 0) != 0) {
        mayClone = !NeverClones(errno);
        return false;
    }
    // The clone has its own copies of the file's attributes, access list and times: it is used
    // once it has shed them, through a descriptor of its own, and goes otherwise.
    const Descriptor copy(
        OpenAt(target, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (copy && ShedAttributes(copy.Get()) && MakeTimesNew(copy.Get()))
        return true;
    unlinkat(target, name.c_str(), 0);
    return false;
#elif defined(__linux__) && defined(FICLONE)
    // A new file that shares the file's blocks and nothing else: no attribute, access list, flag
    // or time of the file's.
    Descriptor copy(
        OpenAt(target, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!copy)
        return false;
    // The file's mode, and no access list the copy inherited from the folder it is made in.
    struct stat status {};
    bool cloned = ioctl(copy.Get(), FICLONE, file) == 0 && fstat(file, &status) == 0 &&
                  SetExactMode(copy.Get(), status.st_mode & 07777) == 0;
    if (!cloned)
        mayClone = !NeverClones(errno);
    // A copy whose close fails may not hold what was cloned: it goes, as a failed clone does.
    if (copy.Close() != 0)
        cloned = false;
    if (!cloned)
        unlinkat(target, name.c_str(), 0);
    return cloned;
#else
    (void)file;
    (void)target;
    (void)name;
    mayClone = false;
    return false;
#endif
}

// The file itself under a second name.
bool Link(int file, int target, const std::string& name)
{
#if defined(__linux__)
    if (linkat(file, "", target, name.c_str(), AT_EMPTY_PATH) == 0)
        return true;
    // Without the right to link by descriptor, through the kernel's name for it.
    const std::string byKernel = "/proc/self/fd/" + std::to_string(file);
    // The /proc entry is itself a symbolic link, hence AT_SYMLINK_FOLLOW. When both attempts fail,
    // ReuseFile tests the errno of this one.
    return linkat(AT_FDCWD, byKernel.c_str(), target, name.c_str(), AT_SYMLINK_FOLLOW) == 0;
#else
    (void)file;
    (void)target;
    (void)name;
    // errno stays as Clone left it, so an EEXIST from fclonefileat still reaches the test in
    // ReuseFile.
    return false;
#endif
}

} // namespace

TakeWays WaysToTake(Extras extras, bool mayClone, System system)
{
    return {extras != Extras::Lasting && mayClone,
            extras == Extras::None && system == System::Linux};
}

bool ReuseFile(int earlier, const std::string& name, const FileWindow& source, std::uint64_t offset,
               std::uint64_t size, mode_t mode, int target, const std::string& targetName,
               ReuseBuffers& buffers)
{
    const Descriptor file(
        OpenAt(earlier, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat status {};
    if (!file || fstat(file.Get(), &status) != 0 || !Takeable(status, size, mode))
        return false;
    // A link is the file itself, with all it carries beyond its bytes: only a file of its bytes
    // alone is linked, one with attributes or an access list only cloned, and one with flags
    // not taken.
    const TakeWays ways = WaysToTake(ExtrasOf(AskExtras(file.Get())), buffers.mMayClone);
    if ((!ways.mClone && !ways.mLink) || !SameBytes(file.Get(), source, offset, size, buffers))
        return false;
    // A link first: it writes one name, where a clone makes an inode and shares every extent
    // (on XFS and btrfs an unchanged upgrade took about twice as long by clones as by links).
    if (ways.mLink && Link(file.Get(), target, targetName))
        return true;
    if (ways.mClone && Clone(file.Get(), target, targetName, buffers.mMayClone))
        return true;
    // Something stands at the target name (an earlier record of the same name): it goes, never
    // followed, and the file takes its place.
    if (errno != EEXIST || unlinkat(target, targetName.c_str(), 0) != 0)
        return false;
    return (ways.mLink && Link(file.Get(), target, targetName)) ||
           (ways.mClone && buffers.mMayClone &&
            Clone(file.Get(), target, targetName, buffers.mMayClone));
}

} // namespace Zur::Vorn::Fs
