#pragma once

#include <string>

namespace Zur::Vorn::Fs {

// The one walk by which every path a caller gives is opened. It goes from "/" or the current
// folder one name at a time, each folder opened from the one before without following a link
// and without blocking, and opens the last name with `flags`. A symbolic link on the way, the
// last name included, is followed only as TrustOfLink allows (Fs/Ownership.h): the paths a run
// is given often pass through folders another user owns or can write, and that user's link, or
// a link they can swap, must never lead the run elsewhere. With O_NOFOLLOW in `flags` a link at
// the last name is never followed. A final "/" asks for a folder, as it does of the system.
// Returns the descriptor, or -1 with `problem` saying why ("NAME: a symbolic link of another
// user (uid N), not followed", "NAME: a symbolic link in a folder another user may write, not
// followed", or the system's text), which callers treat as they treat a missing path.
int OpenTrusted(const std::string& path, int flags, std::string& problem);

} // namespace Zur::Vorn::Fs
