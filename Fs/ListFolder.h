#pragma once

#include <dirent.h>
#include <functional>

namespace Zur::Vorn::Fs {

// What the listing says of a name's type: the folder's own word (a DT_ value of <dirent.h>), which
// is DT_UNKNOWN where the file system does not say. Only a hint: the name may change at any time.
using ListedType = unsigned char;

// Calls `each` with every name in the open folder but "." and "..", in the folder's order, from
// the folder's beginning whatever was read from the descriptor before. `each` returns 0 to go on,
// or an errno to stop the listing with. Returns 0 when every name was listed, the errno `each`
// stopped with, or the errno of the listing's own failure (opening the listing, or readdir). The
// descriptor stays the caller's and open. `each` may remove names from the folder, the one it
// is given included: every name neither removed nor added meanwhile is still given once; only
// whether a name removed or added during the listing is given is left open (as POSIX leaves it).
[[nodiscard]] int ListFolder(int folder,
                             const std::function<int(const char* name, ListedType type)>& each);

} // namespace Zur::Vorn::Fs
