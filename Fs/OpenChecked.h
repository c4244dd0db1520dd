#pragma once

#include "Fs/Opened.h"

#include <string>
#include <sys/stat.h>

namespace Zur::Vorn::Fs {

// Opens `name`, inside the open `folder` (or relative to the working folder with AT_FDCWD), to
// read what another user may have put there: without ever blocking (a FIFO or a device opens at
// once and is refused), never through a link at the name itself unless `mayBeLink`, and then
// checks the open descriptor: it must be what is wanted (Fs/Opened.h) and, when `seen` is given,
// the very file that an earlier look at the name saw (the same device and inode).
// Returns the descriptor, or none with mProblem saying why and mError the errno that goes with
// it: "is a symbolic link" (ELOOP, as the trusted walk says of a link it does not follow), "is
// not a regular file" (EINVAL), "is not a folder" (ENOTDIR), "was replaced while being read"
// (ESTALE), or the system's text for the system's error.
Opened OpenChecked(int folder, const std::string& name, Wanted wanted, bool mayBeLink,
                   const struct stat* seen);

// The same checks of a descriptor opened some other way (by the trusted walk's last step, say):
// `opened` itself, with the status of what it holds, when that is what is wanted and the file
// `seen` when given; otherwise its descriptor is closed, and the answer says why, in the words
// and errnos of OpenChecked. An opening that had already failed is returned as it is.
Opened Checked(Opened opened, Wanted wanted, const struct stat* seen);

// The last check of a file that a tool reads from a tree or a path another user may have made:
// `opened`, just opened by `name` from the open `folder`, is kept when it is no regular file, or
// when MayReadHardLink (Fs/Ownership.h) lets it be read through that link; one of a single link
// only while that link is still `name`, since another user who put a second link there may remove
// it right after the open. The open file's status is its mStatus, when the opening gave one.
// Otherwise its descriptor is closed, and the answer says "a hard link of another user's file,
// not read" (EPERM) or "was replaced while being read" (ESTALE). An opening that had already
// failed is returned as it is.
Opened HardLinkChecked(Opened opened, int folder, const std::string& name);

// Whether a file read from the open `folder` needs HardLinkChecked: not when nobody but root or
// the run's user may write the folder, and so put a link there (OwnershipOfOpen, which stays
// so while it is open). Looked at once for a folder that many files are read from, so that a
// tree of the run's own costs nothing more per file.
bool OthersMayLinkIn(int folder);

} // namespace Zur::Vorn::Fs
