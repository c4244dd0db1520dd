/*
 * Matches single names against the patterns, and takes a path apart at its slashes to test each
 * name in turn.
 */
#include "Pak/NameFilter.h"

#include <fnmatch.h>

namespace Zur::Vorn::Pak {

bool NameFilter::Excludes(const std::string& name) const
{
    for (const std::string& pattern : mPatterns)
        if (fnmatch(pattern.c_str(), name.c_str(), 0) == 0)
            return true;
    return false;
}

bool NameFilter::ExcludesAnyOf(std::string_view path) const
{
    if (mPatterns.empty())
        return false;
    for (std::size_t start = 0; start <= path.size();) {
        std::size_t slash = path.find('/', start);
        if (slash == std::string_view::npos)
            slash = path.size();
        // Empty names, as in "a//b" or after a final slash, are passed over, so "*" does not match
        // them.
        if (slash > start && Excludes(std::string(path.substr(start, slash - start))))
            return true;
        start = slash + 1;
    }
    return false;
}

} // namespace Zur::Vorn::Pak
