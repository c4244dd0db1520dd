/*
 * Builds archive entries and sums their sizes. An entry holding a nested archive gets its full
 * size when it is made, so an outer archive adds it like a file's and never descends into it.
 */
#include "Pak/PackEntry.h"

#include "Pak/FileInfo.h"
#include "Pak/Header.h"

namespace Zur::Vorn::Pak {

PackEntry PackEntry::File(const std::string& name, const std::string& sourcePath,
                          std::uint64_t size)
{
    PackEntry entry;
    entry.mName = name;
    entry.mSourcePath = sourcePath;
    entry.mSize = size;
    return entry;
}

PackEntry PackEntry::Directory(const std::string& name)
{
    PackEntry entry;
    entry.mName = name;
    return entry;
}

PackEntry PackEntry::Archive(const std::string& name, std::vector<PackEntry> entries)
{
    PackEntry entry;
    entry.mName = name;
    // Computed before the move below, which takes the entries out of the parameter.
    entry.mSize = ArchiveSize(entries);
    entry.mNested = std::move(entries);
    entry.mIsNested = true;
    return entry;
}

std::uint64_t TableSize(const std::vector<PackEntry>& entries)
{
    std::uint64_t size = Header::GetSize();
    for (const PackEntry& entry : entries)
        size += FileInfo::GetSize(entry.mName.size());
    return size;
}

std::uint64_t ArchiveSize(const std::vector<PackEntry>& entries)
{
    std::uint64_t size = TableSize(entries);
    // Nested headers and tables are already part of mSize; only this level's are added by
    // TableSize.
    for (const PackEntry& entry : entries)
        size += entry.mSize;
    return size;
}

} // namespace Zur::Vorn::Pak
