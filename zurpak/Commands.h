#pragma once

#include "Pak/CollectTree.h"
#include "Pak/NameFilter.h"

#include "Product/Layout.h"

#include <array>
#include <string>

namespace Zur::Vorn::Zurpak {

// The zurpak commands. Each prints its own result and diagnostics and returns the exit
// status of Report.h: gSuccess, gFailure on any failure (for check, a problem found; for compare
// and verify, a difference), gTrouble for an archive that cannot be opened, or that list,
// extract, compare and verify cannot read as one (check reports that as problems), and a path
// compare or verify cannot read.

// One string for each item of the product, in layout order.
using ItemStrings = std::array<std::string, Product::gItemCount>;

int CreateCommand(const std::string& archive, const std::string& dir,
                  const Pak::CollectOptions& options);
// The trees are each bundle's folder, and the pak file.
int BundleCommand(const std::string& archive, const std::string& baseName, const ItemStrings& trees,
                  const Pak::CollectOptions& options);
int ListCommand(const std::string& archive, bool withOffsets);
int CheckCommand(const std::string& archive);
int ExtractCommand(const std::string& archive, const std::string& dir);
// With `dereference`, a link on disk is compared as what it leads to, as `create -L` packs it;
// the names `excluded` leaves out are no difference.
int CompareCommand(const std::string& archive, const std::string& dir, bool dereference,
                   const Pak::NameFilter& excluded);
// The items' destination prefixes, as zurinstall takes them.
int VerifyCommand(const std::string& archive, const std::string& baseName,
                  const ItemStrings& prefixes);

} // namespace Zur::Vorn::Zurpak
