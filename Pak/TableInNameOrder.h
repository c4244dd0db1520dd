#pragma once

#include "Fs/FileWindow.h"
#include "Pak/TableReader.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace Zur::Vorn::Pak {

// The records of an archive's table in byte-wise order of their names, records of one name in
// table order, as a listing shows them, without holding the table. A table already in that
// order, as zurpak writes it, is read twice, holding one name. One out of order is sorted in
// pieces of at most `pieceBytes` of its bytes, each held whole while its records are sorted, and
// the pieces are merged, each record read again from the file when its turn comes; the index
// of the whole table is held throughout.
class TableInNameOrder {
public:
    using End = TableReader::End;
    // Each record with its place in the table, from 0.
    using Visit = std::function<void(const FileInfo& record, std::uint32_t index)>;

    static constexpr std::size_t gPieceBytes = std::size_t(16) << 20;

    // Reads the archive that fills the window, which must stay open while it is listed.
    explicit TableInNameOrder(const Fs::FileWindow& archive, std::size_t pieceBytes = gPieceBytes);

    bool IsArchive() const { return mEnd != End::BadSignature && mEnd != End::HeaderCutShort; }
    std::int32_t Version() const { return mVersion; }
    // The number of records the header announces.
    std::uint32_t Count() const { return mCount; }
    // Whether the table's names were in order, so that it was read without an index.
    bool WasInOrder() const { return mInOrder; }

    // Visits the records, each with its name, in order; the number visited. Where the file
    // changed since the first pass so that fewer records, or records out of order, are read
    // again, the listing ends there, with the table cut short.
    std::uint32_t List(const Visit& visit);
    // Why the table ended: as the first pass found it, or as List found it.
    End GetEnd() const { return mEnd; }

private:
    struct Entry {
        // Where the record lies, from the window's start, and its name's length.
        std::uint64_t mAt;
        std::uint32_t mLength;
        std::uint32_t mIndex;
    };

    std::uint32_t ListInOrder(const Visit& visit);
    std::uint32_t ListSorted(const Visit& visit);
    // Where each record the first pass read lies, read again as it read them.
    std::vector<Entry> Locate() const;
    // Sorts the entries piece by piece, each piece's records read whole into `bytes`, and
    // returns where each piece begins; `bytes` is left holding the last piece, which begins at
    // `base`. Where the file changed, the entries end with the pieces read.
    std::vector<std::size_t> SortPieces(std::vector<Entry>& entries, std::string& bytes,
                                        std::uint64_t& base) const;
    // Visits the sorted pieces merged, each record read again when its turn comes.
    std::uint32_t Merge(const std::vector<Entry>& entries, std::vector<std::size_t> pieces,
                        const Visit& visit) const;
    // Reads the record of the entry again into `record`; false when the file no longer holds it.
    bool ReadAgain(const Entry& entry, std::string& bytes, FileInfo& record) const;

    Fs::FileWindow mArchive;
    std::size_t mPieceBytes;
    End mEnd = End::BadSignature;
    std::int32_t mVersion = 0;
    std::uint32_t mCount = 0;
    // The records the first pass read.
    std::uint32_t mRecords = 0;
    bool mInOrder = true;
};

} // namespace Zur::Vorn::Pak
