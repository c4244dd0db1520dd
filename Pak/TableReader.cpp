#include "Pak/TableReader.h"

#include "Pak/FileInfo.h"
#include "Pak/LittleEndian.h"

#include <limits>
#include <new>
#include <string>

namespace Zur::Vorn::Pak {

TableReader::TableReader(std::istream& stream) : mStream(stream)
{
    mHeader.Read(mStream);
    if (!mHeader.HasSignature())
        mEnd = End::BadSignature;
    else if (!mStream.good())
        mEnd = End::HeaderCutShort;
    else
        mPosition = Header::GetSize();
}

bool TableReader::Next(TableRecord& record, bool keepName)
{
    if (mEnd == End::Reading && mIndex == mHeader.mFileCount)
        mEnd = End::Complete;
    if (mEnd != End::Reading)
        return false;
    record = TableRecord();
    record.mIndex = mIndex;
    std::uint64_t length = 0;
    if (keepName) {
        // Takes the name and its zero, the stream's buffer a stretch at a time; at the end
        // before a zero, what the stream supplied of the name.
        std::getline(mStream, record.mName, '\0');
        length = record.mName.size();
        // Only a name that could not be held stops short of both its zero and the end.
        if (mStream.bad() || (mStream.fail() && !mStream.eof()))
            throw std::bad_alloc();
    } else {
        mStream.ignore(std::numeric_limits<std::streamsize>::max(), 0);
        length = std::uint64_t(mStream.gcount()) - (mStream.eof() ? 0 : 1);
    }
    // Passed over, a name is counted with its zero in 32 bits: one of 4 GiB - 1 bytes or more
    // cannot be told apart from a table that runs on to the end.
    if (mStream.eof() || (!keepName && length >= std::numeric_limits<std::uint32_t>::max())) {
        mEnd = End::CutShort;
        return false;
    }
    if (length == 0) {
        mEnd = End::EmptyName;
        return false;
    }
    // Both numbers in one read: a table of a million records is read a record at a time.
    unsigned char numbers[8];
    mStream.read(reinterpret_cast<char*>(numbers), sizeof numbers);
    if (mStream.gcount() != std::streamsize(sizeof numbers)) {
        mEnd = End::CutShort;
        return false;
    }
    record.mOffset = DecodeLittleEndian32(numbers);
    record.mSize = DecodeLittleEndian32(numbers + 4);
    mPosition += RecordSize(length);
    ++mIndex;
    return true;
}

} // namespace Zur::Vorn::Pak
