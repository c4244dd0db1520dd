#include "Pak/PathRules.h"

namespace Zur::Vorn::Pak {

bool HasParentComponent(std::string_view path)
{
    std::string_view::size_type start = 0;
    while (true) {
        const std::string_view::size_type end = path.find('/', start);
        if (path.compare(start, end == std::string_view::npos ? std::string_view::npos : end - start, "..") == 0)
            return true;
        if (end == std::string_view::npos)
            return false;
        start = end + 1;
    }
}

} // namespace Zur::Vorn::Pak
