#pragma once

#include "Pak/Difference.h"
#include "Pak/ExpectedTree.h"
#include "Pak/NameFilter.h"
#include "Fs/FileWindow.h"

#include <cstdint>
#include <string>

namespace Zur::Vorn::Pak {

struct TreeComparison {
    // Differences found, and paths that could not be read (Difference::Kind::CannotRead).
    std::uint64_t mDifferences = 0;
    std::uint64_t mUnreadable = 0;
};

// How a tree is compared, beyond what the archive holds.
struct CompareOptions {
    // A link on disk is compared as what it leads to, as the trusted walk follows it
    // (Fs/TrustedPath.h), and as CollectTree's mDereference packs it; a link the walk will not
    // follow, or that leads nowhere, stays a link.
    bool mFollowLinks = false;
    // The names, on disk and in the archive, that are not compared, with all they hold.
    NameFilter mExcluded;
};

// Compares the tree that expanding the archive makes below `dir`, as `tree` (read from the
// archive's window, and without damage) has it, with what stands there: every folder, every
// file's bytes, and whatever stands in those folders that the archive does not hold. Reports in
// the tree's walk order, each folder's extra names among its others. Links are never followed: a
// link where the archive has a file or folder is a difference, and below a folder that is
// missing, a link, not a folder or cannot be read, nothing more is reported; a folder that may
// be listed but not searched is said once, as unreadable. `dir` is reached as the tools that
// write it reach it: the folders on the way by the trusted walk (Fs/TrustedPath.h), so that a
// link the walk does not follow makes `dir` unreadable, with the walk's words; `dir` itself is
// never followed, as the installer never follows an item's name, or with `dirMayBeLink`
// followed as the walk's link rule allows, as extract follows the folder it is given. What is
// read is what was looked at: the tree is walked from the descriptor of `dir`, each folder from
// the one before it, and a name swapped meanwhile (for a link, a FIFO, another file) cannot be
// read. Writes nothing; holds the folders of one path open, and the extra names of those folders.
// `options` may follow links below `dir` and leave names out.
TreeComparison CompareTree(const ExpectedTree& tree, const Fs::FileWindow& archive,
                           const std::string& dir, bool dirMayBeLink, const DifferenceSink& report,
                           const CompareOptions& options = {});

} // namespace Zur::Vorn::Pak
