#include "Pak/ArchiveTable.h"

#include "Pak/FileInfo.h"
#include "Fs/InputFile.h"
#include "Fs/ReadFully.h"

#include <climits>
#include <istream>
#include <streambuf>

namespace Zur::Vorn::Pak {

namespace {

// The table's bytes, read once into memory, as a stream the table reader can read again.
class MemoryBuffer : public std::streambuf {
public:
    MemoryBuffer(char* data, std::size_t size) { setg(data, data, data + size); }
};

} // namespace

ArchiveTable::ArchiveTable(const Fs::FileWindow& archive)
{
    // A first pass finds where the table ends, so that its bytes and its index can each be
    // allocated once at their size.
    std::uint32_t records = 0;
    {
        Fs::InputFile in(archive);
        TableReader reader(in);
        mEnd = reader.GetEnd();
        if (!reader.IsArchive())
            return;
        mVersion = reader.GetHeader().mVersion;
        mCount = reader.GetHeader().mFileCount;
        for (FileInfo record; reader.Next(record, false);)
            ++records;
        mEnd = reader.GetEnd();
        mTableEnd = reader.Position();
    }

    mNamesSize = mTableEnd;
    mNames.reset(new char[std::size_t(mNamesSize)]);
    const ssize_t got =
        Fs::ReadFullyAt(archive.mFd, mNames.get(), std::size_t(mNamesSize), archive.mBase);
    if (got < 0 || std::uint64_t(got) != mNamesSize) {
        // The file changed under the reader: what was read twice is all there is.
        mNamesSize = got < 0 ? 0 : std::uint64_t(got);
        mEnd = End::CutShort;
    }
    MemoryBuffer buffer(mNames.get(), std::size_t(mNamesSize));
    std::istream table(&buffer);
    TableReader reader(table);
    mIndex.reserve(records);
    for (FileInfo record; mIndex.size() < records;) {
        const std::uint64_t at = reader.Position();
        if (!reader.Next(record, false))
            break;
        const std::uint64_t length = reader.Position() - at - FileInfo::GetSize(0);
        mIndex.push_back(
            {at, std::uint32_t(length), record.mOffset, record.mSize, reader.Index() - 1});
    }
    if (mIndex.size() < records) {
        mEnd = End::CutShort;
        mTableEnd = reader.Position();
    }

    if (mEnd == End::CutShort) {
        const std::uint64_t cutAt = mTableEnd;
        const std::uint64_t room = archive.mLength > cutAt ? archive.mLength - cutAt : 0;
        std::string name(std::size_t(room < PATH_MAX ? room : PATH_MAX), '\0');
        const ssize_t read =
            Fs::ReadFullyAt(archive.mFd, name.data(), name.size(), archive.mBase + cutAt);
        name.resize(read < 0 ? 0 : std::size_t(read));
        mCutName = name.substr(0, name.find('\0'));
    }
}

} // namespace Zur::Vorn::Pak
