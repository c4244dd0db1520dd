#pragma once

#include "Product/Layout.h"
#include "Product/PathPlan.h"

#include "Pak/ArchiveTable.h"
#include "Pak/Manager.h"

#include "Fs/FileWindow.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>

namespace Zur::Vorn::Product {

// An item's entry in the product archive as the installer takes it: the first record of the
// entry's name. zurinstall installs from it and `zurpak verify` compares with it, so both find it
// here, and judge here whether it can be installed at all.
struct ItemEntry {
    std::uint32_t mOffset = 0;
    std::uint32_t mSize = 0;
    // The entry's data; a window that runs past the end of the file reads as a file cut short.
    Fs::FileWindow mWindow;
    // The data lies in the archive in full: an empty entry always, any other only when its last
    // byte lies inside the archive's window and inside the file as it stands now.
    bool mWhole = false;
};

// The entry of that name as `reader`, reading the archive that fills `archive`, finds it.
std::optional<ItemEntry> FindItemEntry(const Fs::FileWindow& archive, const Pak::Manager& reader,
                                       const std::string& entryName);

// Each item's entry in `table`, read from the archive that fills `archive`, in layout order.
std::array<std::optional<ItemEntry>, gItemCount> FindItemEntries(const Fs::FileWindow& archive,
                                                                 const Pak::ArchiveTable& table,
                                                                 const PathPlan& plan);

} // namespace Zur::Vorn::Product
