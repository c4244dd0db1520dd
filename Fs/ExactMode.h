#pragma once

#include <sys/types.h>

namespace Zur::Vorn::Fs {

// Gives the open file or folder exactly `mode` and no access-list entry, so that its mode alone
// says who may use it. What a tool makes in a folder another user owns inherits that folder's
// default list, which can grant that user write whatever mode was asked for (on macOS an
// inherited entry outweighs the mode; on Linux a default list overrides the umask, and removing
// the list leaves its mask as the group bits), and a folder's default list is handed on to
// everything made in it. A file system that keeps no lists has none to remove. Returns 0 or an
// errno, EPERM when an entry is still there once removed.
[[nodiscard]] int SetExactMode(int fd, mode_t mode);

// Whether the open file or folder carries an access-list entry beyond what its mode says.
bool HasAccessList(int fd);

} // namespace Zur::Vorn::Fs
