#pragma once

#include "Pak/NameFilter.h"
#include "Pak/Outcome.h"
#include "Pak/PackEntry.h"

#include <string>
#include <vector>

namespace Zur::Vorn::Pak {

// How a tree is collected.
struct CollectOptions {
    // Store what a symbolic link leads to, rather than refusing the link.
    bool mDereference = false;
    // With mDereference, follow a link whose target lies outside the tree too; without it, such
    // a link is refused, so that packing a tree never takes in what merely stands beside it
    // ("localtime -> /etc/localtime" would pack the packing machine's own file).
    bool mFollowOutside = false;
    // The names left out, with all they hold.
    NameFilter mExcluded;
};

// What a collection came to: every problem of the tree, each naming its path, and what of the
// tree the format drops, each a list of paths as diagnostics name them, in path order.
struct [[nodiscard]] TreeCollection {
    std::vector<Outcome> mProblems;
    // Files with an execute bit, which the archive does not keep.
    std::vector<std::string> mExecutables;
    // Files linked to another name in the tree: each name is stored, and installed, apart.
    std::vector<std::string> mHardLinks;
    // Symbolic links stored as what they lead to.
    std::vector<std::string> mLinksFollowed;

    bool Succeeded() const { return mProblems.empty(); }
    // Adds what `other` holds after what this one does.
    void Add(TreeCollection other);
};

// Collects every regular file below root as an entry named by its relative path with "/"
// separators, and every empty directory as a "name/" entry, in byte-wise name order, so the
// same tree always gives the same archive. A symlink is a problem unless `mDereference` is set,
// which stores what the link leads to (a dangling link, a loop of links and, without
// mFollowOutside, a link whose target lies outside the tree stay problems); devices, pipes and
// sockets are always problems. The collection goes on past a problem, so that one run names them
// all. Root is opened by the trusted walk (Fs/TrustedPath.h), through links only as the link rule
// allows; below it every folder is opened from the one it stands in, never through a link unless
// `mDereference`, and a link then by the same walk from the tree's root: a link in the tree, and
// every link on the way to its target, is followed only as the rule allows, and where its target
// lies is known by the identity of the tree's root on the way, not by the names it reads. Each
// file entry carries the tree's root, kept open, and its path below it, by which writing the
// archive opens it again, and the identity it had, so that writing packs that file or fails.
TreeCollection CollectTree(const std::string& root, const CollectOptions& options,
                           std::vector<PackEntry>& entries);

} // namespace Zur::Vorn::Pak
