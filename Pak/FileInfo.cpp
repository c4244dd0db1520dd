#include "Pak/FileInfo.h"

#include "Pak/LittleEndian.h"
#include "Pak/ReadRecord.h"

namespace Zur::Vorn::Pak {

void FileInfo::Read(std::istream& stream)
{
    std::uint64_t length = 0;
    ReadRecord(stream, &mPath, length, mOffset, mSize);
}

void FileInfo::Write(std::ostream& stream) const
{
    // Unformatted, so that a field width left on the stream cannot pad the path into another
    // record's name.
    stream.write(mPath.data(), static_cast<std::streamsize>(mPath.size()));
    stream.put('\0');
    WriteLittleEndian32(stream, mOffset);
    WriteLittleEndian32(stream, mSize);
    // The width is spent, as a formatted insertion spends it: the caller's next output is not
    // padded by a width meant for the record.
    stream.width(0);
}

std::uint32_t FileInfo::GetSize() const
{
    return static_cast<std::uint32_t>(GetSize(mPath.size()));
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
