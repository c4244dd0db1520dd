#pragma once

#include <cstdint>

namespace Zur::Vorn::Fs {

// A run of bytes of a file that another owner keeps open: `mLength` bytes from `mBase`, or up to
// the file's end, whichever comes first. Many readers may share one descriptor through windows,
// at once and from several threads, since each reads at its own offsets.
struct FileWindow {
    int mFd = -1;
    std::uint64_t mBase = 0;
    std::uint64_t mLength = UINT64_MAX;
};

} // namespace Zur::Vorn::Fs
