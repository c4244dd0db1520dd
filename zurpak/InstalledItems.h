#pragma once

#include "zurpak/Commands.h"

#include "Fs/FileWindow.h"
#include "Pak/ArchiveTable.h"
#include "Pak/ExpectedTree.h"

#include "Product/ItemEntry.h"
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
    // The entry, as the installer takes it, when the table holds one.
    std::optional<Product::ItemEntry> mEntry;
    std::unique_ptr<Pak::ExpectedTree> mTree;
};

using Items = std::array<Item, Product::gItemCount>;

// Each item with its entry: the first record of its name, which is the one the installer takes.
Items FindItems(const Product::PathPlan& plan, const Pak::ArchiveTable& table,
                const Fs::FileWindow& archive);

// verify's judgement: each item installed at its destination compared with what zurinstall
// installs from the archive, its lines printed as verify prints them. The items' exit statuses
// in layout order, or none when the archive cannot be judged by (it cannot be read as one, or
// zurinstall would not read it, which is said); in `status` the command's.
std::optional<std::array<int, Product::gItemCount>> JudgeInstalledItems(const std::string& archive,
                                                                        const std::string& baseName,
                                                                        const ItemStrings& prefixes,
                                                                        int& status);

} // namespace Zur::Vorn::Zurpak
