#pragma once

#include <cstddef>
#include <cstdint>
#include <sys/types.h>

namespace Zur::Vorn::Fs {

// Reads up to `count` bytes from the descriptor, fewer only at its end; the count read, or -1
// with errno set.
[[nodiscard]] ssize_t ReadFully(int file, char* buffer, std::size_t count);

// The same from the offset of the descriptor, which stays where it was.
[[nodiscard]] ssize_t ReadFullyAt(int file, char* buffer, std::size_t count, std::uint64_t offset);

} // namespace Zur::Vorn::Fs
