/*
 * Reads the header on construction, then one record per call of Next, until an end is set that
 * stops all further reading.
 */
#include "Pak/TableReader.h"

#include "Pak/ReadRecord.h"

#include <limits>
#include <new>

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

bool TableReader::Next(FileInfo& record, bool keepName)
{
    // Tested before reading, so a table of no records is complete at once and data after the table
    // is not touched.
    if (mEnd == End::Reading && mIndex == mHeader.mFileCount)
        mEnd = End::Complete;
    if (mEnd != End::Reading)
        return false;
    std::uint64_t length = 0;
    ReadRecord(mStream, keepName ? &record.mPath : nullptr, length, record.mOffset, record.mSize);
    if (mStream.bad())
        throw std::bad_alloc();
    // The limit Next promises for a path passed over.
    if (mStream.eof() || (!keepName && length >= std::numeric_limits<std::uint32_t>::max())) {
        mEnd = End::CutShort;
        return false;
    }
    // A record cut short was caught above by its eofbit, so failing here means an empty name.
    if (mStream.fail()) {
        mEnd = End::EmptyName;
        return false;
    }
    mPosition += FileInfo::GetSize(length);
    ++mIndex;
    return true;
}

} // namespace Zur::Vorn::Pak
