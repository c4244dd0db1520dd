#pragma once

#include "PathPlan.h"

#include <string>

// What preparing one item came to.
struct PreparedItem {
    // The entry was found in the archive and staged in full.
    bool mExtracted = false;
    // Whole lines for standard error, in the order they arose.
    std::string mDiagnostics;
};

// Stages one item in the staging directory: copies its entry out of the archive, through an
// archive reader of its own, and for a bundle expands the staged nested archive into its tree
// and removes the staged archive. A bundle that does not expand in full is removed again, so
// that the item counts as not found. Items share nothing, so several may be prepared at once.
// Throws only when the archive cannot be read for want of resources (out of memory, say).
PreparedItem PrepareItem(const std::string& archivePath, const Zur::Vorn::Pak::ItemLayout& layout, const ItemPaths& item);
