/*
 * Drains a buffer through repeated write calls, returning errors as values.
 */
#include "Fs/WriteAll.h"

#include <cerrno>
#include <unistd.h>

namespace Zur::Vorn::Fs {

int WriteAll(int file, const char* bytes, std::size_t count)
{
    while (count > 0) {
        const ssize_t written = write(file, bytes, count);
        if (written < 0 && errno == EINTR)
            continue;
        // A write of zero bytes sets no errno, and retrying could spin for ever.
        if (written <= 0)
            return written < 0 ? errno : EIO;
        bytes += written;
        count -= std::size_t(written);
    }
    return 0;
}

} // namespace Zur::Vorn::Fs
