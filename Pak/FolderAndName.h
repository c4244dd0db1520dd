#pragma once

#include <string>

namespace Zur::Vorn::Pak {

// A path as the folder its last name stands in and that name: "." for a path without a slash,
// "/" for a name right below the root. The name is empty when the path ends in a slash.
struct FolderAndName {
    std::string mFolder;
    std::string mName;
};

FolderAndName SplitLastName(const std::string& path);

} // namespace Zur::Vorn::Pak
