#pragma once

#include <string>
#include <vector>

namespace Zur::Vorn::Pak {

// What an expansion met besides the entries it wrote.
struct ExpandReport {
    // False when the archive could not be opened or lacks the signature: nothing was created.
    bool mIsArchive = false;
    // The path of the record at which the archive came up short (a record or an entry's data
    // ran past the end of the file); empty when the archive was read to its last record.
    std::string mTruncatedAt;
    bool mTruncated = false;
    // Entries skipped because a path component is "..".
    std::vector<std::string> mSkipped;
    // Entries naming a file that could not be written in full.
    std::vector<std::string> mUnwritten;
};

// Expands every entry of the archive at pakPath into a file below destDir, creating the
// directories on the way. Returns true when every entry that names a file was written in full.
// Filesystem errors while creating directories propagate as boost::filesystem_error.
bool Expand(const std::string& pakPath, const std::string& destDir, ExpandReport* report = nullptr);

} // namespace Zur::Vorn::Pak
