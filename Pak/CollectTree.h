#pragma once

#include "Pak/Outcome.h"
#include "Pak/PackEntry.h"

#include <string>
#include <vector>

namespace Zur::Vorn::Pak {

// Collects every regular file below root as an entry named by its relative path with "/"
// separators, and every empty directory as a "name/" entry, in byte-wise name order, so the
// same tree always gives the same archive. A symlink is an error unless `dereference` is set,
// which stores what the link leads to (a dangling link or a loop of links stays an error);
// devices, pipes and sockets are always errors. Below root, which may be a link, every folder is
// opened from the one it stands in, never through a link unless `dereference`; each file entry
// carries the identity it had, so that writing the archive packs that file or fails.
Outcome CollectTree(const std::string& root, bool dereference, std::vector<PackEntry>& entries);

} // namespace Zur::Vorn::Pak
