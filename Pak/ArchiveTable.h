#pragma once

#include "Fs/FileWindow.h"
#include "Pak/TableReader.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace Zur::Vorn::Pak {

// The header and table of one archive, read by the table reader and held whole, for the tools
// that look at a table as a whole. The table's bytes stay in one buffer that an IndexEntry a
// record points into, so no path costs an allocation of its own.
class ArchiveTable {
public:
    // One record's place in the buffer, with its numbers.
    struct IndexEntry {
        // Where the path lies in the buffer, counted from the window's start, and its length.
        std::uint64_t mNameAt;
        std::uint32_t mNameLength;
        std::uint32_t mOffset;
        std::uint32_t mSize;
        // The record's place in the table, from 0.
        std::uint32_t mIndex;
    };

    using End = TableReader::End;

    // Reads the archive that fills the window. Throws std::bad_alloc when the table does not
    // fit in memory.
    explicit ArchiveTable(const Fs::FileWindow& archive);
    ArchiveTable(const ArchiveTable&) = delete;
    ArchiveTable& operator=(const ArchiveTable&) = delete;

    End GetEnd() const { return mEnd; }
    bool IsArchive() const { return mEnd != End::BadSignature && mEnd != End::HeaderCutShort; }
    std::int32_t Version() const { return mVersion; }
    // The number of records the header announces.
    std::uint32_t Count() const { return mCount; }
    // An entry for each record read, in table order; readers may sort them.
    std::vector<IndexEntry>& Index() { return mIndex; }
    const std::vector<IndexEntry>& Index() const { return mIndex; }
    std::string_view Name(const IndexEntry& entry) const
    {
        return {mNames.get() + entry.mNameAt, entry.mNameLength};
    }
    // Where, from the window's start, the records read end: the table's end when it is complete.
    std::uint64_t TableEnd() const { return mTableEnd; }
    // The name of the record at which a table cut short ends, up to the window's end (or its
    // first PATH_MAX bytes), as a reader that meets the cut has it.
    const std::string& CutName() const { return mCutName; }
    // Bytes held: the header's and table's, and the index's.
    std::uint64_t MemoryBytes() const
    {
        return mNamesSize + mIndex.capacity() * sizeof(IndexEntry);
    }

private:
    End mEnd = End::BadSignature;
    std::int32_t mVersion = 0;
    std::uint32_t mCount = 0;
    std::unique_ptr<char[]> mNames;
    std::uint64_t mNamesSize = 0;
    std::vector<IndexEntry> mIndex;
    std::uint64_t mTableEnd = 0;
    std::string mCutName;
};

} // namespace Zur::Vorn::Pak
