/*
 * Splits a path at its last slash by text alone, so "a/b/" gives "a/b" and an empty name.
 */
#include "Pak/FolderAndName.h"

namespace Zur::Vorn::Pak {

FolderAndName SplitLastName(const std::string& path)
{
    const std::string::size_type slash = path.rfind('/');
    if (slash == std::string::npos)
        return {".", path};
    return {slash == 0 ? "/" : path.substr(0, slash), path.substr(slash + 1)};
}

} // namespace Zur::Vorn::Pak
