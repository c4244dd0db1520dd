#pragma once

#include "Product/Layout.h"

#include <string>
#include <string_view>

namespace Zur::Vorn::Zurpak {

// A name or path as zurpak prints it: C-style escapes for what would make a line ambiguous or
// unreadable (a backslash, a newline, a tab and the other control bytes, and the ": " that
// separates a path from what is said about it), every other byte as it is.
std::string Escaped(std::string_view name);
// The same in double quotes, with a double quote escaped too.
std::string Quoted(std::string_view name);
// The path of `below`, "/"-separated, inside the folder `root` as the user gave it: never a
// doubled separator, and `root` itself for an empty `below`. Not escaped.
std::string Inside(const std::string& root, const std::string& below);
// The line check and verify say of an archive that zurinstall will not read, since another user
// owns it or may write it, as `distrust` says: "ARCHIVE: owned by another user: zurinstall will
// not read it". Escaped.
std::string UnreadByZurinstall(const std::string& archive, const std::string& distrust);
// The item's destination prefix in a command's usage, as zurinstall names it: "VPA_PREFIX".
std::string PrefixName(const Product::ItemLayout& item);

} // namespace Zur::Vorn::Zurpak
