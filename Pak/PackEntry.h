#pragma once

#include "Fs/Descriptor.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <sys/types.h>
#include <utility>
#include <vector>

namespace Zur::Vorn::Pak {

// The root folder of a tree that entries were collected from, opened by the trusted walk and
// kept open as long as an entry refers to it: each file of the tree is opened again from it, by
// the names the collection walked, never by a path re-resolved from "/" or the working folder,
// and one descriptor serves every file of the tree.
class SourceTree {
public:
    // With `followsLinks`, the links below the root were followed by the trusted walk
    // (Fs/TrustedPath.h) when the tree was collected, and are followed by it again when its files
    // are opened.
    SourceTree(Fs::Descriptor fd, bool followsLinks)
        : mFd(std::move(fd)), mFollowsLinks(followsLinks)
    {
    }

    int Fd() const { return mFd.Get(); }
    bool FollowsLinks() const { return mFollowsLinks; }

private:
    Fs::Descriptor mFd;
    bool mFollowsLinks;
};

// One entry to be written into an archive: its name, and where its data comes from: a file
// on disk, an archive of nested entries written in its place, or nothing (a directory entry).
struct PackEntry {
    std::string mName;
    // The file's path as diagnostics name it; without mSourceTree, also the path it is opened
    // by, through the trusted walk.
    std::string mSourcePath;
    // For a file of a collected tree: the tree, and the file's "/"-separated path below its root.
    std::shared_ptr<const SourceTree> mSourceTree;
    std::string mSourceInTree;
    std::vector<PackEntry> mNested;
    bool mIsNested = false;
    // Bytes of data the entry has in the archive.
    std::uint64_t mSize = 0;
    // For a file collected from a tree that others may change: the device and inode it had when
    // it was looked at, which the file opened for writing must still have, and whether a link
    // may stand at that name (only where the tree's links are stored as what they lead to). A
    // path of the caller's own naming may be a link, which the walk follows as its rule allows.
    std::optional<std::pair<dev_t, ino_t>> mSourceIdentity;
    bool mSourceMayBeLink = true;

    static PackEntry File(const std::string& name, const std::string& sourcePath,
                          std::uint64_t size);
    static PackEntry Directory(const std::string& name);
    static PackEntry Archive(const std::string& name, std::vector<PackEntry> entries);
};

// Bytes of the header and table of an archive that holds these entries: where its data starts.
std::uint64_t TableSize(const std::vector<PackEntry>& entries);
// Bytes of the archive that holds these entries: header, table and data.
std::uint64_t ArchiveSize(const std::vector<PackEntry>& entries);

} // namespace Zur::Vorn::Pak
