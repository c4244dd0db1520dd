#include "Pak/ArchiveTable.h"

#include "Pak/Header.h"
#include "Pak/InputFile.h"
#include "Pak/ReadFully.h"

#include <climits>
#include <cstring>
#include <limits>

namespace Zur::Vorn::Pak {

namespace {

std::uint32_t Number(const char* bytes)
{
    const auto* b = reinterpret_cast<const unsigned char*>(bytes);
    return std::uint32_t(b[0]) | std::uint32_t(b[1]) << 8 | std::uint32_t(b[2]) << 16 | std::uint32_t(b[3]) << 24;
}

} // namespace

ArchiveTable::ArchiveTable(const FileWindow& archive)
{
    InputFile in(archive);
    Header header;
    header.Read(in);
    if (!in.good() || !header.HasSignature())
        return;
    mVersion = header.mVersion;
    mCount = header.mFileCount;
    mEnd = End::Complete;

    // A first pass finds where the table ends without keeping it, so that its bytes can then be
    // read into one buffer of their size, and the records into a vector of theirs.
    std::uint64_t position = Header::GetSize();
    std::uint32_t records = 0;
    for (; records < mCount; ++records) {
        in.ignore(std::numeric_limits<std::streamsize>::max(), 0);
        const std::uint64_t name = std::uint64_t(in.gcount());
        // A name of 4 GiB or more cannot be told apart from a table that runs on to the end.
        if (in.eof() || name > std::numeric_limits<std::uint32_t>::max()) {
            mEnd = End::CutShort;
            break;
        }
        if (name == 1) {
            mEnd = End::EmptyName;
            break;
        }
        in.ignore(8);
        if (in.gcount() != 8) {
            mEnd = End::CutShort;
            break;
        }
        position += name + 8;
    }
    in.Close();
    mTableEnd = position;

    mNamesSize = position - Header::GetSize();
    mNames.reset(new char[std::size_t(mNamesSize)]);
    const ssize_t got = ReadFullyAt(archive.mFd, mNames.get(), std::size_t(mNamesSize), archive.mBase + Header::GetSize());
    if (got < 0 || std::uint64_t(got) != mNamesSize) {
        // The file changed under the reader: what was read twice is all there is.
        mNamesSize = got < 0 ? 0 : std::uint64_t(got);
        mEnd = End::CutShort;
    }
    mRecords.reserve(records);
    for (std::uint64_t at = 0; mRecords.size() < records;) {
        const void* const zero = std::memchr(mNames.get() + at, 0, std::size_t(mNamesSize - at));
        const std::uint64_t length = zero ? std::uint64_t(static_cast<const char*>(zero) - (mNames.get() + at)) : mNamesSize - at;
        if (!zero || at + length + 9 > mNamesSize)
            break;
        const char* const numbers = mNames.get() + at + length + 1;
        mRecords.push_back({at, std::uint32_t(length), Number(numbers), Number(numbers + 4), std::uint32_t(mRecords.size())});
        at += length + 9;
    }
    if (mRecords.size() < records)
        mEnd = End::CutShort;

    if (mEnd == End::CutShort) {
        const std::uint64_t cutAt = Header::GetSize() + (mRecords.empty() ? 0 : mRecords.back().mNameAt + mRecords.back().mNameLength + 9);
        const std::uint64_t room = archive.mLength > cutAt ? archive.mLength - cutAt : 0;
        std::string name(std::size_t(room < PATH_MAX ? room : PATH_MAX), '\0');
        const ssize_t read = ReadFullyAt(archive.mFd, name.data(), name.size(), archive.mBase + cutAt);
        name.resize(read < 0 ? 0 : std::size_t(read));
        mCutName = name.substr(0, name.find('\0'));
    }
}

} // namespace Zur::Vorn::Pak
