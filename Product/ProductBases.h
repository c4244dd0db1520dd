#pragma once

#include <set>
#include <string>

namespace Zur::Vorn::Product {

// Of the bundle entries of an archive, as BundleEntries finds them beside their BASE.pak, each
// BASE whose four bundles all stand there: the products that zurinstall can install from it.
std::set<std::string> ProductBases(const std::set<std::string>& bundleEntries);

} // namespace Zur::Vorn::Product
