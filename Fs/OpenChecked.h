#pragma once

#include <string>
#include <sys/stat.h>

namespace Zur::Vorn::Fs {

enum class Wanted { File, Folder };

// Opens `name`, inside the open `folder` (or relative to the working folder with AT_FDCWD), to
// read what another user may have put there: without ever blocking (a FIFO or a device opens at
// once and is refused), never through a link at the name itself unless `mayBeLink`, and then
// checks the open descriptor: it must be a regular file or a folder, as wanted, and, when `seen`
// is given, the very file that an earlier look at the name saw (the same device and inode). The
// descriptor, or -1 with `reason` saying why: "is a symbolic link", "is not a regular file", "was
// replaced while being read", or the system's text for the error.
int OpenChecked(int folder, const std::string& name, Wanted wanted, bool mayBeLink,
                const struct stat* seen, std::string& reason);

// The same checks of a descriptor opened some other way (by OpenTrusted, say): the descriptor
// when it is a regular file or a folder, as wanted, and the file `seen` when given; otherwise it
// is closed, and -1 returned with `reason` saying why.
int Checked(int file, Wanted wanted, const struct stat* seen, std::string& reason);

} // namespace Zur::Vorn::Fs
