/*
 * Repeats the system call until count bytes are in, the file ends or an error occurs. A result
 * from 0 to below count therefore means the end was met.
 */
#include "Pak/ReadFully.h"

#include <cerrno>
#include <unistd.h>

namespace Zur::Vorn::Pak {

ssize_t ReadFully(int file, char* buffer, std::size_t count)
{
    std::size_t got = 0;
    while (got < count) {
        const ssize_t read = ::read(file, buffer + got, count - got);
        // A signal arrived before any byte was read, so the same range is asked for again.
        if (read < 0 && errno == EINTR)
            continue;
        if (read < 0)
            return -1;
        if (read == 0)
            break;
        got += std::size_t(read);
    }
    return ssize_t(got);
}

} // namespace Zur::Vorn::Pak

namespace Zur::Vorn::Pak {

// pread leaves the descriptor's position alone, so several threads can read through one
// descriptor.
ssize_t ReadFullyAt(int file, char* buffer, std::size_t count, std::uint64_t offset)
{
    std::size_t got = 0;
    while (got < count) {
        const ssize_t read = ::pread(file, buffer + got, count - got, off_t(offset + got));
        if (read < 0 && errno == EINTR)
            continue;
        if (read < 0)
            return -1;
        if (read == 0)
            break;
        got += std::size_t(read);
    }
    return ssize_t(got);
}

} // namespace Zur::Vorn::Pak
