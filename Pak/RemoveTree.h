#pragma once

#include <string>

namespace Zur::Vorn::Pak {

// Removes what stands at path (a final "/" is ignored), a folder with everything below it, without ever following a
// symbolic link: a link is removed itself, wherever it leads. Folders are entered one by one
// through descriptors opened without following links, so a link swapped in for a folder while
// the removal runs is removed, not followed. Returns 0, also when nothing stood there, or the
// errno of the first step that failed.
int RemoveTree(const std::string& path);

} // namespace Zur::Vorn::Pak
