/*
 * Turns read and pread, which may return fewer bytes than asked for, into calls that stop short
 * only at the end or on an error.
 */
#include "Fs/ReadFully.h"

#include <cerrno>
#include <unistd.h>

namespace Zur::Vorn::Fs {

namespace {

// Calls read(bytesSoFar) until `count` bytes are in, the end is met or a read fails.
template <typename Read>
ssize_t ReadUntil(std::size_t count, const Read& read)
{
    std::size_t got = 0;
    while (got < count) {
        const ssize_t step = read(got);
        // A signal that interrupts the call before any byte came is no failure, so the same step
        // is tried again with got unchanged.
        if (step < 0 && errno == EINTR)
            continue;
        if (step < 0)
            return -1;
        if (step == 0)
            break;
        got += std::size_t(step);
    }
    return ssize_t(got);
}

} // namespace

ssize_t ReadFully(int file, char* buffer, std::size_t count)
{
    return ReadUntil(count,
                     [&](std::size_t got) { return ::read(file, buffer + got, count - got); });
}

ssize_t ReadFullyAt(int file, char* buffer, std::size_t count, std::uint64_t offset)
{
    return ReadUntil(count, [&](std::size_t got) {
        // Buffer and offset advance together: with 100 bytes wanted at 50 and 30 in, the next call
        // asks for 70 at 80.
        return ::pread(file, buffer + got, count - got, off_t(offset + got));
    });
}

} // namespace Zur::Vorn::Fs
