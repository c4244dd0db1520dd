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
// devices, pipes and sockets are always errors. Root is opened by the trusted walk
// (Fs/TrustedPath.h), through links only as the link rule allows; below it every folder is opened
// from the one it stands in, never through a link unless `dereference`, and then by the same walk
// from that folder: a link in the tree, and every link on the way to its target, is followed only
// as the rule allows, and one it refuses fails the collection, naming it. Each file entry carries
// the tree's root, kept open, and its path below it, by which writing the archive opens it again,
// and the identity it had, so that writing packs that file or fails.
Outcome CollectTree(const std::string& root, bool dereference, std::vector<PackEntry>& entries);

} // namespace Zur::Vorn::Pak
