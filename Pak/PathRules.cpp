/*
 * Looks for ".." as a whole name, so "a/../b" is caught and "a/..b" is not.
 */
#include "Pak/PathRules.h"

#include "Fs/PathNames.h"

namespace Zur::Vorn::Pak {

bool HasParentComponent(std::string_view path)
{
    Fs::PathNames names(path);
    for (std::string_view name; names.Next(name);)
        if (name == "..")
            return true;
    return false;
}

} // namespace Zur::Vorn::Pak
