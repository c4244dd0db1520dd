#pragma once

#include <sys/types.h>

namespace Zur::Vorn::Fs {

// openat, made again whenever a signal interrupts it (EINTR): every open of the tools goes
// through here, so a signal whose handler does not restart calls (a profiler's, a debugger's)
// fails none of them, and none differs from the rest in how it meets one. Returns the
// descriptor, or -1 with errno set.
[[nodiscard]] int OpenAt(int folder, const char* name, int flags, mode_t mode = 0);

} // namespace Zur::Vorn::Fs
