#pragma once

#include <cstdint>
#include <ostream>
#include <string>

namespace Zur::Vorn::Pak {

// Bytes a record of the table takes: its name, the name's zero and two 4-byte numbers.
constexpr std::uint64_t RecordSize(std::uint64_t nameLength)
{
    return nameLength + 9;
}

// One entry record of the archive table: the entry's path, and where its data lies.
class FileInfo {
public:
    std::string mPath;
    std::uint32_t mOffset = 0;
    std::uint32_t mSize = 0;

    void Write(std::ostream& stream) const;
    // Bytes Write emits: the path, its zero terminator and two 4-byte numbers.
    std::uint32_t GetSize() const;
};

// Byte-wise order of paths, bytes taken as unsigned; offset and size take no part.
bool operator<(const FileInfo& left, const FileInfo& right);
// Exact byte equality of the path with the text.
bool operator==(const FileInfo& info, const std::string& text);

} // namespace Zur::Vorn::Pak
