#pragma once

#include <fcntl.h>

namespace Zur::Vorn::Fs {

// The flags a folder is opened with: read-only, as a folder, never through a link at the last
// name, never waiting on what stands there (a FIFO planted in its place), and kept from child
// processes. An open that needs other flags says why beside it.
constexpr int gFolderFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;

} // namespace Zur::Vorn::Fs
