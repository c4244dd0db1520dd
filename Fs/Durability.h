#pragma once

namespace Zur::Vorn::Fs {

// Flushes that reach the disk, so that what a run reports as done survives a power loss.
// Each returns 0 or an errno.

// Everything written on the file system that holds the open descriptor.
int FlushFileSystem(int fd);

// One file's data, or one folder's entries, as far as the disk.
int FlushToDisk(int fd);

} // namespace Zur::Vorn::Fs
