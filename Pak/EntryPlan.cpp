#include "Pak/EntryPlan.h"

#include "Pak/PathRules.h"

#include <climits>

namespace Zur::Vorn::Pak {

EntryPlan PlanEntry(std::string_view name, std::size_t dirLength)
{
    const std::string_view::size_type slash = name.rfind('/');
    const std::string_view folder =
        slash == std::string_view::npos ? std::string_view() : name.substr(0, slash);
    const std::string_view last = slash == std::string_view::npos ? name : name.substr(slash + 1);
    if (HasParentComponent(name))
        return {EntryPlan::Kind::Skipped, folder, last};
    // A tree deeper than a path can name could not be reached, nor removed, by path.
    if (dirLength + 1 + name.size() >= PATH_MAX)
        return {EntryPlan::Kind::TooLong, folder, last};
    if (last.empty() || last == ".")
        return {EntryPlan::Kind::Folder, folder, last};
    return {EntryPlan::Kind::File, folder, last};
}

} // namespace Zur::Vorn::Pak
