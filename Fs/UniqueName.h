#pragma once

#include <string>
#include <vector>

namespace Zur::Vorn::Fs {

// name followed by "." and six random letters and digits, for a name that nobody can guess
// in advance; the caller creates it exclusively and tries another on EEXIST.
std::string UniqueName(const std::string& name);

// Whether candidate is a name UniqueName(name) could have given: what a run that was killed
// before it removed its uniquely named file or folder left behind.
bool IsUniqueNameOf(const std::string& name, const std::string& candidate);

// The names IsUniqueNameOf(name, ...) in the open `folder`: only those are kept while listing,
// whatever else the folder holds. None when the folder cannot be listed in full: what a killed
// run left is then left for a later one.
std::vector<std::string> UniqueNamesIn(int folder, const std::string& name);

} // namespace Zur::Vorn::Fs
