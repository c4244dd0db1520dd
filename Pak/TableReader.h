#pragma once

#include "Pak/FileInfo.h"
#include "Pak/Header.h"

#include <cstdint>
#include <istream>

namespace Zur::Vorn::Pak {

// The one reader of an archive's header and table: every tool reads the format through it, so
// they all agree on where a table ends. It yields the records in file order, up to the count the
// header announces, the end of the stream, or a record with an empty name, past which nothing
// can be read, and then says which of these ended it. It decides nothing about versions or
// repeated names: each caller chooses its rules (ReaderRules.h).
class TableReader {
public:
    enum class End {
        Reading,        // records may follow
        BadSignature,   // the stream does not begin with the whole signature: no record was read
        HeaderCutShort, // the stream ends inside the header, after the whole signature
        Complete,       // every record the header announces was read
        CutShort,       // the stream ends inside the record at index Index()
        EmptyName,      // the record at index Index() has an empty name
    };

    // Reads the header from the stream's current position, which the reader then reads on from.
    explicit TableReader(std::istream& stream);

    bool IsArchive() const { return mEnd != End::BadSignature && mEnd != End::HeaderCutShort; }
    const Header& GetHeader() const { return mHeader; }

    // The next record, read as FileInfo::Read reads it (its index is then Index() - 1), true
    // while there is one; once false, GetEnd() says why. With `keepName` false the path is
    // passed over at no cost in memory and `record.mPath` is empty; such a path of 4 GiB - 1
    // bytes or more, which no 32-bit length holds with its zero, ends the table as cut short.
    // At a record cut short, `record.mPath` holds what the stream supplied of it. Throws
    // std::bad_alloc for a path that cannot be held.
    bool Next(FileInfo& record, bool keepName = true);

    End GetEnd() const { return mEnd; }
    // The records read so far: the index of the next record, and of the one a table ends at.
    std::uint32_t Index() const { return mIndex; }
    // The bytes of header and whole records read so far.
    std::uint64_t Position() const { return mPosition; }

private:
    std::istream& mStream;
    Header mHeader;
    End mEnd = End::Reading;
    std::uint32_t mIndex = 0;
    std::uint64_t mPosition = 0;
};

} // namespace Zur::Vorn::Pak
