#pragma once

#include <string>

namespace Zur::Vorn::Fs {

// Opens path with `flags` (O_NOFOLLOW is added), walking it one name at a time from "/" or the
// current folder, each folder opened without following a link. A symbolic link on the way, the
// last name included, is followed only when it belongs to this process's user or to root: the
// paths the run is given often pass through folders another user owns (a per-user plug-in
// folder, a shared folder), and that user's link must never lead the run elsewhere. Returns the
// descriptor, or -1 with `problem` saying why.
int OpenTrusted(const std::string& path, int flags, std::string& problem);

} // namespace Zur::Vorn::Fs
