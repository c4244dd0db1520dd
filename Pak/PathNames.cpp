/*
 * Walks a path name by name without copying, each name being a view into mPath.
 */
#include "Pak/PathNames.h"

namespace Zur::Vorn::Pak {

bool PathNames::Next(std::string_view& name)
{
    if (mStart == std::string_view::npos)
        return false;
    const std::size_t slash = mPath.find('/', mStart);
    mEnd = slash == std::string_view::npos ? mPath.size() : slash;
    name = mPath.substr(mStart, mEnd - mStart);
    // After a final slash mStart equals the path's size, so one empty name still follows; npos
    // ends the walk.
    mStart = slash == std::string_view::npos ? std::string_view::npos : slash + 1;
    return true;
}

} // namespace Zur::Vorn::Pak
