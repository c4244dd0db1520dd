#pragma once

#include <cstddef>
#include <string_view>

namespace Zur::Vorn::Pak {

// What expanding an archive does with one record, by its name alone. Expand follows it, and
// ExpectedTree, which compare and verify judge a tree by, follows it too, so that what they
// expect is what extract makes.
struct EntryPlan {
    enum class Kind {
        Skipped, // a ".." component would lead out of the folder
        TooLong, // the path below the folder would reach PATH_MAX
        Folder,  // "name/", "name/." or ".": the folder is made, and no data is read
        File,
    };
    Kind mKind;
    // The folder the entry goes in, "/"-separated below the expanded folder ("" for that
    // folder), and its name there; for a folder entry, the folder itself, and "" or ".".
    std::string_view mFolder;
    std::string_view mName;
};

// `dirLength` is the length of the expanded folder's path, which bounds the names below it.
EntryPlan PlanEntry(std::string_view name, std::size_t dirLength);

} // namespace Zur::Vorn::Pak
