#pragma once

#include "Pak/SortedNames.h"

#include <set>
#include <string>

namespace Zur::Vorn::Product {

// Of the entry names of an archive, those of a product's bundles, which must be archives
// whatever their data holds: where a name BASE.pak stands beside a name BASE.<kind>.pak of
// one of the bundle kinds, every such name of BASE.
std::set<std::string> BundleEntries(const Pak::SortedNames& names);

} // namespace Zur::Vorn::Product
