#include "Pak/FileInfo.h"

#include "Pak/LittleEndian.h"

#include <sstream>

namespace Zur::Vorn::Pak {

void FileInfo::Read(std::istream& stream)
{
    std::stringbuf path;
    // Fails the stream when the path is empty, which makes the whole record unreadable.
    stream.get(path, '\0');
    stream.get();
    mPath = path.str();
    mOffset = ReadLittleEndian32(stream);
    mSize = ReadLittleEndian32(stream);
}

void FileInfo::Write(std::ostream& stream) const
{
    // Unformatted, so a field width left on the stream cannot pad the path.
    stream.write(mPath.data(), static_cast<std::streamsize>(mPath.size()));
    stream.put('\0');
    WriteLittleEndian32(stream, mOffset);
    WriteLittleEndian32(stream, mSize);
}

std::uint32_t FileInfo::GetSize() const
{
    return static_cast<std::uint32_t>(mPath.size() + 9);
}

bool operator<(const FileInfo& left, const FileInfo& right)
{
    // std::string compares through char_traits<char>, which orders bytes as unsigned.
    return left.mPath < right.mPath;
}

bool operator==(const FileInfo& info, const std::string& text)
{
    return info.mPath == text;
}

} // namespace Zur::Vorn::Pak
