#include "Fs/Durability.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace Zur::Vorn::Fs {

int FlushFileSystem(int fd)
{
#if defined(__linux__)
    return syncfs(fd) == 0 ? 0 : errno;
#elif defined(__APPLE__)
    return fcntl(fd, F_FULLFSYNC) == 0 ? 0 : errno;
#else
    sync();
    return 0;
#endif
}

int FlushToDisk(int fd)
{
#if defined(__APPLE__)
    if (fcntl(fd, F_FULLFSYNC) == 0)
        return 0;
    // Some file systems (network ones, say) refuse F_FULLFSYNC; fsync is the best they offer.
    // Any other failure is the disk's, and is said.
    if (errno != ENOTSUP && errno != ENOTTY && errno != EINVAL)
        return errno;
#endif
    return fsync(fd) == 0 ? 0 : errno;
}

} // namespace Zur::Vorn::Fs
