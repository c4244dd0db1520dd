/*
 * Lends a set's names as pointers in the set's own order, which the binary search relies on.
 */
#include "Pak/SortedNames.h"

#include <algorithm>

namespace Zur::Vorn::Pak {

SortedNames SortedNames::Of(const std::set<std::string>& names)
{
    std::vector<const char*> lent;
    lent.reserve(names.size());
    for (const std::string& name : names)
        lent.push_back(name.c_str());
    return SortedNames(std::move(lent));
}

bool SortedNames::Contains(std::string_view name) const
{
    const auto at = std::lower_bound(
        mNames.begin(), mNames.end(), name,
        [](const char* held, std::string_view wanted) { return std::string_view(held) < wanted; });
    // The search stops at the first name not less than the wanted one, which may be another.
    return at != mNames.end() && std::string_view(*at) == name;
}

} // namespace Zur::Vorn::Pak
