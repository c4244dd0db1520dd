#pragma once

#include "Fs/Opened.h"

#include <string>

namespace Zur::Vorn::Fs {

// Opens the lock file `name` in the open `folder`, to lock with flock: a regular file of the
// run's user with mode 0600, no access-list entry and a single link, which no other user can
// open and so none can hold a lock on, whatever they may open or write beside it. Made
// exclusively when nothing stands at the name. Anything else there (another user's file, a
// file others could have opened, a link, a FIFO or a device, none of which is opened) is
// replaced by a new lock file in one rename (Fs/ReplaceFile.h, under `stem`). Whoever locks it
// checks afterwards that it still stands at the name (StandsAt): a run that replaced it
// meanwhile holds the lock of another file. Answers as the openings do.
Opened OpenLockFile(int folder, const std::string& name, const std::string& stem);

// Opens the lock file `name` in the open `folder` only when it stands there as OpenLockFile
// leaves it (this user's, 0600, one link, no access list), to lock it before removing it: never
// makes or replaces one. ENOENT when nothing stands at the name, EPERM when something else does.
Opened OpenOwnLockFile(int folder, const std::string& name);

// The name of the lock file that guards the file `name` beside it.
inline std::string LockNameOf(const std::string& name)
{
    return "." + name + ".lock";
}

// Whether the open `file` is what stands at `name` in the open `folder`.
bool StandsAt(int file, int folder, const std::string& name);

} // namespace Zur::Vorn::Fs
