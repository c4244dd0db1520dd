#include "zurpak/ProductCommands.h"

namespace Zur::Vorn::Zurpak {

int RemoveCommand(const std::string&, const std::string&, const ItemStrings&, bool, bool)
{
    return 2;
}

} // namespace Zur::Vorn::Zurpak
