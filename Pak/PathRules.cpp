#include "Pak/PathRules.h"

namespace Zur::Vorn::Pak {

bool HasParentComponent(const std::string& path)
{
    std::string::size_type start = 0;
    while (true) {
        const std::string::size_type end = path.find('/', start);
        if (path.compare(start, end == std::string::npos ? std::string::npos : end - start, "..") == 0)
            return true;
        if (end == std::string::npos)
            return false;
        start = end + 1;
    }
}

} // namespace Zur::Vorn::Pak
