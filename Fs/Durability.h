#pragma once

namespace Zur::Vorn::Fs {

// Flushes that reach the disk, so that what a run reports as done survives a power loss.
// Each returns 0 or an errno.

// Everything written on the file system that holds the open descriptor. On Linux, syncfs
// waits for every file's data. On macOS, sync only schedules the writes and F_FULLFSYNC waits
// for the data of the one descriptor it is given, so there each file must be flushed by
// whoever wrote it before it is closed (gFlushEachFile), and this then makes the drive write
// its cache out; a file system that refuses F_FULLFSYNC is a failure here.
int FlushFileSystem(int fd);

#if defined(__APPLE__)
constexpr bool gFlushEachFile = true;
#else
constexpr bool gFlushEachFile = false;
#endif

// One file's data, or one folder's entries, as far as the disk.
int FlushToDisk(int fd);

} // namespace Zur::Vorn::Fs
