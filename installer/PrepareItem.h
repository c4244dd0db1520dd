#pragma once

#include "Product/PathPlan.h"

#include "Fs/FileWindow.h"

#include <string>
#include <sys/types.h>

namespace Zur::Vorn::Installer {

// What preparing one item came to.
struct [[nodiscard]] PreparedItem {
    // The entry was found in the archive and its data is there in full.
    bool mExtracted = false;
    // The item stands complete in the staging folder, ready to be placed.
    bool mComplete = false;
    // Whole lines for standard error, in the order they arose.
    std::string mDiagnostics;
};

// Stages one item in the open staging folder, reading the product archive through a reader of
// its own over the shared window: the pak item's entry is copied to its file there, a bundle's
// nested archive is expanded straight from its window into its tree. A bundle that does not
// expand in full is removed again, so that the item counts as not found. Items share nothing
// but the archive's descriptor, so several may be prepared at once. Throws only when the
// archive cannot be read for want of resources (out of memory, say).
//
// Where an earlier item stands at the destination, each of its files that holds exactly the
// bytes the new item has at the same path, and that nobody else could have made or changed, is
// taken into the staging folder instead of written again (Fs/ReuseFile.h); newFileMode is the
// mode a new file gets, which such a file must have.
PreparedItem PrepareItem(const Fs::FileWindow& archive, const Product::ItemLayout& layout,
                         const Product::ItemPaths& item, int staging, mode_t newFileMode);

} // namespace Zur::Vorn::Installer
