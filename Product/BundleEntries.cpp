#include "Product/BundleEntries.h"

#include "Product/Layout.h"

namespace Zur::Vorn::Product {

std::set<std::string> BundleEntries(const Pak::SortedNames& names)
{
    std::set<std::string> bundles;
    for (std::size_t index = 0; index < names.Size(); ++index) {
        const std::string_view name = names.At(index);
        if (name.size() <= 4 || name.compare(name.size() - 4, 4, ".pak") != 0)
            continue;
        const std::string base(name.substr(0, name.size() - 4));
        for (const ItemLayout& item : gLayout)
            if (item.mBundle && names.Contains(EntryName(base, item)))
                bundles.insert(EntryName(base, item));
    }
    return bundles;
}

} // namespace Zur::Vorn::Product
