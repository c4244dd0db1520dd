#pragma once

#include <string>

namespace Zur::Vorn::Pak {

// The path without the "/"s it ends in, so that its last name is the entry itself and not what
// a link there resolves to; "/" and "//" stay "/", which has no name before its slash.
std::string WithoutFinalSlash(std::string path);

} // namespace Zur::Vorn::Pak
