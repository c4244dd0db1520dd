#pragma once

#include "Fs/Opened.h"

#include <string>
#include <sys/stat.h>

namespace Zur::Vorn::Fs {

enum class Wanted { File, Folder };

// Opens `name`, inside the open `folder` (or relative to the working folder with AT_FDCWD), to
// read what another user may have put there: without ever blocking (a FIFO or a device opens at
// once and is refused), never through a link at the name itself unless `mayBeLink`, and then
// checks the open descriptor: it must be a regular file or a folder, as wanted, and, when `seen`
// is given, the very file that an earlier look at the name saw (the same device and inode).
// Returns the descriptor, or none with mProblem saying why and mError the errno that goes with
// it: "is a symbolic link" (ELOOP, as the trusted walk says of a link it does not follow), "is
// not a regular file" (EINVAL), "is not a folder" (ENOTDIR), "was replaced while being read"
// (ESTALE), or the system's text for the system's error.
Opened OpenChecked(int folder, const std::string& name, Wanted wanted, bool mayBeLink,
                   const struct stat* seen);

// The same checks of a descriptor opened some other way (by OpenTrusted, say): `opened` itself
// when it holds a regular file or a folder, as wanted, and the file `seen` when given; otherwise
// its descriptor is closed, and the answer says why, in the words and errnos of OpenChecked. An
// opening that had already failed is returned as it is.
Opened Checked(Opened opened, Wanted wanted, const struct stat* seen);

} // namespace Zur::Vorn::Fs
