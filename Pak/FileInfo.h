#pragma once

#include <cstdint>
#include <istream>
#include <ostream>
#include <string>

namespace Zur::Vorn::Pak {

// One entry record of the archive table: the entry's path, and where its data lies.
class FileInfo {
public:
    std::string mPath;
    std::uint32_t mOffset = 0;
    std::uint32_t mSize = 0;

    // Reads the path up to its zero or the stream's end, the zero, and the two numbers. Nothing
    // is thrown or returned: an empty path fails the stream, and so does a record cut short; a
    // number the stream cannot supply reads as 0, and a path on a failed stream as empty.
    void Read(std::istream& stream);
    // The path's bytes, its zero and the two numbers, whatever field width the stream holds;
    // the width is 0 afterwards, as after a formatted insertion.
    void Write(std::ostream& stream) const;
    // Bytes Write emits: the path, its zero terminator and two 4-byte numbers.
    std::uint32_t GetSize() const;
    // The same for a path of that length, for a caller that holds no record.
    static constexpr std::uint64_t GetSize(std::uint64_t pathLength) { return pathLength + 9; }
    // Where the entry's data ends, counted without 32-bit wrap-around.
    std::uint64_t DataEnd() const { return std::uint64_t(mOffset) + mSize; }
};

// Byte-wise order of paths, bytes taken as unsigned; offset and size take no part.
bool operator<(const FileInfo& left, const FileInfo& right);
// Exact byte equality of the path with the text.
bool operator==(const FileInfo& info, const std::string& text);

} // namespace Zur::Vorn::Pak
