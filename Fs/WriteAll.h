#pragma once

#include <cstddef>

namespace Zur::Vorn::Fs {

// Writes all `count` bytes to the descriptor from where it stands, writing on after a short write
// and again after a signal (EINTR). Returns 0, or the errno of the write that failed (EIO for
// one that wrote nothing).
[[nodiscard]] int WriteAll(int file, const char* bytes, std::size_t count);

} // namespace Zur::Vorn::Fs
