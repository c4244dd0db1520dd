#pragma once

#include "Fs/System.h"

namespace Zur::Vorn::Fs {

// Flushes that reach the disk, so that what a run reports as done survives a power loss.
// Each returns 0 or an errno.

// Everything written on the file system that holds the open descriptor. On Linux, syncfs
// waits for every file's data. On macOS, sync only schedules the writes and F_FULLFSYNC waits
// for the data of the one descriptor it is given, so there each file must be flushed by
// whoever wrote it before it is closed (gFlushEachFile), and this then makes the drive write
// its cache out; a file system that refuses F_FULLFSYNC is a failure here.
[[nodiscard]] int FlushFileSystem(int fd);

constexpr bool FlushEachFile(System system)
{
    return system == System::MacOS;
}
constexpr bool gFlushEachFile = FlushEachFile(gThisSystem);

// One file's data, or one folder's entries, as far as the disk: on macOS F_FULLFSYNC, or fsync
// where the file system does not do that (a network one, say); fsync elsewhere.
[[nodiscard]] int FlushToDisk(int fd);

// The calls both are made of, each returning 0 or an errno, so that each system's way runs in
// the tests with the answers of its calls fed in.
struct FlushCalls {
    int (*mFullFlush)(int fd);       // macOS F_FULLFSYNC: the drive writes out its cache
    int (*mFlush)(int fd);           // fsync
    int (*mFlushFileSystem)(int fd); // Linux syncfs; elsewhere sync
};
[[nodiscard]] int FlushFileSystem(int fd, System system, const FlushCalls& calls);
[[nodiscard]] int FlushToDisk(int fd, System system, const FlushCalls& calls);

} // namespace Zur::Vorn::Fs
