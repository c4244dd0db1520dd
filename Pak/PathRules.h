#pragma once

#include <string>

namespace Zur::Vorn::Pak {

// True when a "/"-separated component of the entry path is "..": expansion skips such entries.
bool HasParentComponent(const std::string& path);

} // namespace Zur::Vorn::Pak
