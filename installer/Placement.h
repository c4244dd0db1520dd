#pragma once

#include "Fs/FolderEntry.h"

#include "Product/Layout.h"

#include <string>

namespace Zur::Vorn::Installer {

struct [[nodiscard]] PlacementOutcome {
    bool mPlaced = false;
    // Why the item was not placed.
    std::string mProblem;
    // The name in the staging folder of the earlier item, when it could be moved aside but not
    // back; empty otherwise.
    std::string mKeptAs;
};

// The names in the staging folder under which earlier items are set aside: the kind's stem,
// the inode of the destination's folder (the staging folder's name says nothing of the
// destinations, so a later run with other prefixes must not take the item for one of its own),
// then a number. The device is not part of it: a disk may come back under another number after
// a restart, and the item with it. Empty when the folder cannot be looked at.
std::string AsideStem(const Product::ItemLayout& layout);
std::string AsideStem(const Product::ItemLayout& layout, int destinationFolder);

// Whether `name`, in the open folder `leftover`, is an item of the layout's kind set aside from
// the open `destinationFolder`: named by its inode (or, as an earlier version named it, by its
// device and inode) and standing on the same file system.
bool SetAsideFrom(const std::string& name, const Product::ItemLayout& layout, int leftover,
                  int destinationFolder);

// Puts the item `name` of the staging folder at the destination by rename, so that the
// destination is at every instant the earlier item or the complete new one. An earlier item
// there (a link counts as what stands there and is moved itself, never followed) is exchanged
// with the new one in one step, and so stands at `name` in the staging folder afterwards. Where
// the file system cannot exchange, the earlier item is moved aside to a free name beginning
// with asideStem, and moved back if the new item cannot be put in its place; when even that
// fails, the outcome says where the earlier item is, and the caller must keep it there. Once
// the new item is in, the earlier one leaves the asideStem names at once.
PlacementOutcome PlaceItem(int staging, const std::string& name, const Fs::FolderEntry& destination,
                           const std::string& asideStem);

// The renames a placement is made of, each returning 0 or an errno, so that the tests take each
// of its ways with the answers of a file system fed in (one that cannot exchange, say): the
// system's own are Fs::Exchange, Fs::RenameNoReplace (Fs/Rename.h) and renameat.
using RenameCall = int (*)(int fromFolder, const std::string& from, int toFolder,
                           const std::string& to);
struct RenameCalls {
    RenameCall mExchange;
    RenameCall mRenameNoReplace;
    RenameCall mRename;
};
PlacementOutcome PlaceItem(int staging, const std::string& name, const Fs::FolderEntry& destination,
                           const std::string& asideStem, const RenameCalls& calls);

} // namespace Zur::Vorn::Installer
