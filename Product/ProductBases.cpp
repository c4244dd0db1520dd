/*
 * Takes each entry that ends in the first layout item's name as a candidate and keeps what
 * precedes that ending only if every other bundle's entry for it is in the set too.
 */
#include "Product/ProductBases.h"

#include "Product/Layout.h"

namespace Zur::Vorn::Product {

std::set<std::string> ProductBases(const std::set<std::string>& bundleEntries)
{
    const std::string first = EntryName("", gLayout[0]);
    std::set<std::string> bases;
    for (const std::string& name : bundleEntries) {
        // The size test must come first: for a shorter name the subtraction would wrap and compare
        // would throw.
        if (name.size() < first.size() ||
            name.compare(name.size() - first.size(), first.size(), first) != 0)
            continue;
        const std::string base = name.substr(0, name.size() - first.size());
        bool whole = true;
        for (const ItemLayout& item : gLayout)
            whole = whole && (!item.mBundle || bundleEntries.count(EntryName(base, item)) != 0);
        if (whole)
            bases.insert(base);
    }
    return bases;
}

} // namespace Zur::Vorn::Product
