#pragma once

#include "Pak/FileWindow.h"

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
    // Entries that could not be written in full, with the reason.
    struct Unwritten {
        std::string mPath;
        std::string mReason;
    };
    std::vector<Unwritten> mUnwritten;
};

// Expands every entry of the archive at pakPath into a file below destDir, creating the
// directories on the way. Nothing is ever written outside destDir: a link or a file standing
// where a folder of an entry's path must be makes that entry unwritten, and whatever stands at
// an entry's own name, a link included, is replaced by a new file rather than written through.
// An entry that is not written in full leaves no file. Returns true when every entry was
// written in full. An error creating or opening destDir itself throws boost::filesystem_error.
bool Expand(const std::string& pakPath, const std::string& destDir, ExpandReport* report = nullptr);
// The same for the archive that fills the window.
bool Expand(const FileWindow& archive, const std::string& destDir, ExpandReport* report = nullptr);

// The same for the archive that fills the window, expanded into the folder `name` inside the
// open folder `parent`, which is reached without following a link; `path` is that folder's
// path, whose length bounds the names below it.
bool Expand(const FileWindow& archive, int parent, const std::string& name, const std::string& path,
            ExpandReport* report = nullptr);

} // namespace Zur::Vorn::Pak
