#include "Fs/Durability.h"

#include "Fs/Unsupported.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace Zur::Vorn::Fs {

namespace {

int FullFlush(int fd)
{
#if defined(__APPLE__)
    return fcntl(fd, F_FULLFSYNC) == 0 ? 0 : errno;
#else
    (void)fd;
    return ENOTSUP;
#endif
}

int Flush(int fd)
{
    return fsync(fd) == 0 ? 0 : errno;
}

int FlushWholeFileSystem(int fd)
{
#if defined(__linux__)
    return syncfs(fd) == 0 ? 0 : errno;
#else
    (void)fd;
    sync();
    return 0;
#endif
}

constexpr FlushCalls gCalls{FullFlush, Flush, FlushWholeFileSystem};

} // namespace

int FlushFileSystem(int fd, System system, const FlushCalls& calls)
{
    return system == System::MacOS ? calls.mFullFlush(fd) : calls.mFlushFileSystem(fd);
}

int FlushToDisk(int fd, System system, const FlushCalls& calls)
{
    if (system == System::MacOS) {
        const int error = calls.mFullFlush(fd);
        // Some file systems (network ones, say) refuse F_FULLFSYNC; fsync is the best they
        // offer. Any other failure is the disk's, and is said.
        if (error == 0 || !NotSupportedHere(error))
            return error;
    }
    return calls.mFlush(fd);
}

int FlushFileSystem(int fd)
{
    return FlushFileSystem(fd, gThisSystem, gCalls);
}

int FlushToDisk(int fd)
{
    return FlushToDisk(fd, gThisSystem, gCalls);
}

} // namespace Zur::Vorn::Fs
