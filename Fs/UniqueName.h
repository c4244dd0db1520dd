#pragma once

#include <string>

namespace Zur::Vorn::Fs {

// name followed by "." and six random letters and digits, for a name that nobody can guess
// in advance; the caller creates it exclusively and tries another on EEXIST.
std::string UniqueName(const std::string& name);

// Whether candidate is a name UniqueName(name) could have given: what a run that was killed
// before it removed its uniquely named file or folder left behind.
bool IsUniqueNameOf(const std::string& name, const std::string& candidate);

} // namespace Zur::Vorn::Fs
