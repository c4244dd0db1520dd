#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <sys/types.h>
#include <utility>
#include <vector>

namespace Zur::Vorn::Pak {

// One entry to be written into an archive: its name, and where its data comes from: a file
// on disk, an archive of nested entries written in its place, or nothing (a directory entry).
struct PackEntry {
    std::string mName;
    std::string mSourcePath;
    std::vector<PackEntry> mNested;
    bool mIsNested = false;
    // Bytes of data the entry has in the archive.
    std::uint64_t mSize = 0;
    // For a file collected from a tree that others may change: the device and inode it had when
    // it was looked at, which the file opened at mSourcePath must still have, and whether a link
    // may stand at that name (only where the tree's links are stored as what they lead to). A
    // path of the caller's own naming has no identity, and may be a link.
    std::optional<std::pair<dev_t, ino_t>> mSourceIdentity;
    bool mSourceMayBeLink = true;

    static PackEntry File(const std::string& name, const std::string& sourcePath, std::uint64_t size);
    static PackEntry Directory(const std::string& name);
    static PackEntry Archive(const std::string& name, std::vector<PackEntry> entries);
};

// Bytes of the header and table of an archive that holds these entries: where its data starts.
std::uint64_t TableSize(const std::vector<PackEntry>& entries);
// Bytes of the archive that holds these entries: header, table and data.
std::uint64_t ArchiveSize(const std::vector<PackEntry>& entries);

} // namespace Zur::Vorn::Pak
