#pragma once

#include "zurpak/Commands.h"

#include "Fs/FileWindow.h"
#include "Pak/ArchiveTable.h"
#include "Pak/ExpectedTree.h"

#include "Product/Layout.h"
#include "Product/PathPlan.h"

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace Zur::Vorn::Zurpak {

// One item of a product archive, as the installer finds it there.
struct Item {
    const Product::ItemLayout* mLayout = nullptr;
    std::string mEntryName;
    std::string mDestination;
    // The first record of the entry's name, as the installer takes it, when the table holds one.
    const Pak::ArchiveTable::IndexEntry* mEntry = nullptr;
    // The window of the entry's data, when it lies in the archive in full.
    bool mWhole = false;
    Fs::FileWindow mWindow;
    std::unique_ptr<Pak::ExpectedTree> mTree;
};

using Items = std::array<Item, Product::gItemCount>;

// Each item with its entry: the first record of its name, which is the one the installer takes.
Items FindItems(const Product::PathPlan& plan, const Pak::ArchiveTable& table,
                std::uint64_t archiveSize, int archiveFd);

// verify's judgement: each item installed at its destination compared with what zurinstall
// installs from the archive, its lines printed as verify prints them. The items' exit statuses
// in layout order, or none when the archive cannot be judged by (it cannot be read as one, or
// zurinstall would not read it, which is said); in `status` the command's.
std::optional<std::array<int, Product::gItemCount>> JudgeInstalledItems(const std::string& archive,
                                                                        const std::string& baseName,
                                                                        const ItemStrings& prefixes,
                                                                        int& status);

} // namespace Zur::Vorn::Zurpak
