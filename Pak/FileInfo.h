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

    // A record that does not read in full leaves the stream failed; numbers the stream
    // could not supply read as zero.
    void Read(std::istream& stream);
    void Write(std::ostream& stream) const;
    // Bytes Write emits: the path, its zero terminator and two 4-byte numbers.
    std::uint32_t GetSize() const;
};

// Byte-wise order of paths, bytes taken as unsigned; offset and size take no part.
bool operator<(const FileInfo& left, const FileInfo& right);
// Exact byte equality of the path with the text.
bool operator==(const FileInfo& info, const std::string& text);

} // namespace Zur::Vorn::Pak
