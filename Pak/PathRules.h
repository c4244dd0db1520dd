#pragma once

#include <string_view>

namespace Zur::Vorn::Pak {

// True when a "/"-separated component of the entry path is "..": expansion skips such entries.
bool HasParentComponent(std::string_view path);

} // namespace Zur::Vorn::Pak
