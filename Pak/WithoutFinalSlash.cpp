/*
 * Pops slashes one at a time while more than one character remains, so "a//" gives "a" and an
 * empty path stays empty.
 */
#include "Pak/WithoutFinalSlash.h"

namespace Zur::Vorn::Pak {

std::string WithoutFinalSlash(std::string path)
{
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    return path;
}

} // namespace Zur::Vorn::Pak
