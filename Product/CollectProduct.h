#pragma once

#include "Product/Layout.h"

#include "Pak/CollectTree.h"
#include "Pak/PackEntry.h"

#include <array>
#include <string>
#include <vector>

namespace Zur::Vorn::Product {

// The entries of a product archive, in name order, from each bundle's folder and the pak file
// (`trees`, in layout order): a bundle's tree packed as a nested archive, the pak file as it is.
// Every problem met is in the collection's problems; an empty bundle folder is one, since
// zurinstall could not install it.
Pak::TreeCollection CollectProduct(const std::string& baseName,
                                   const std::array<std::string, gItemCount>& trees,
                                   const Pak::CollectOptions& options,
                                   std::vector<Pak::PackEntry>& entries);

} // namespace Zur::Vorn::Product
