#pragma once

#include <string>

namespace Zur::Vorn::Fs {

// name followed by "." and six random letters and digits, for a name that nobody can guess
// in advance; the caller creates it exclusively and tries another on EEXIST.
std::string UniqueName(const std::string& name);

} // namespace Zur::Vorn::Fs
