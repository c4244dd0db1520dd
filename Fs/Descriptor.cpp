#include "Fs/Descriptor.h"

#include <cerrno>
#include <unistd.h>

namespace Zur::Vorn::Fs {

void Descriptor::Reset(int fd) noexcept
{
    if (mFd >= 0)
        ::close(mFd);
    mFd = fd;
}

// A close interrupted by a signal is not repeated: the descriptor is gone on Linux and macOS
// alike, and a second close could close a descriptor another thread has just been given.
int Descriptor::Close() noexcept
{
    if (mFd < 0)
        return 0;
    const int closed = ::close(std::exchange(mFd, -1));
    return closed == 0 ? 0 : errno;
}

} // namespace Zur::Vorn::Fs
