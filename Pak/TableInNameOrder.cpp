/*
 * Lists a table's records by name in two passes over the file. The constructor counts the readable
 * records and learns whether their names ascend; List then either reads straight through, or
 * locates the records, sorts them in pieces and merges the pieces. No listing goes beyond the
 * first pass's count, and one that falls short of it changes the reported end to CutShort.
 */
#include "Pak/TableInNameOrder.h"

#include "Pak/FileInfo.h"
#include "Pak/LittleEndian.h"
#include "Fs/InputFile.h"
#include "Fs/ReadFully.h"

#include <algorithm>
#include <cstring>
#include <queue>
#include <string>
#include <string_view>
#include <vector>

namespace Zur::Vorn::Pak {

namespace {

// Byte-wise order of names, then table order.
bool Before(std::string_view leftName, std::uint32_t leftIndex, std::string_view rightName,
            std::uint32_t rightIndex)
{
    // The index breaks ties because std::sort is not stable, and records of one name must come out
    // in table order.
    const int order = leftName.compare(rightName);
    return order < 0 || (order == 0 && leftIndex < rightIndex);
}

// The record whose bytes, name, zero and numbers, begin at `bytes`.
void Decode(const char* bytes, std::uint32_t length, FileInfo& record)
{
    record.mPath.assign(bytes, length);
    // The numbers follow the name's zero: after a name of 3 bytes, the offset lies at bytes 4 to 7
    // and the size at 8 to 11.
    const auto* const numbers = reinterpret_cast<const unsigned char*>(bytes) + length + 1;
    record.mOffset = DecodeLittleEndian32(numbers);
    record.mSize = DecodeLittleEndian32(numbers + 4);
}

// Whether the bytes of a record read again still hold a name of that length: a file that
// changed since may not.
bool IsRecord(const std::string& bytes, std::uint32_t length)
{
    // The size is compared first, so a short read is rejected before the name's bytes are looked
    // at. A zero inside the name would mean that a shorter name now stands there.
    return bytes.size() == FileInfo::GetSize(length) && bytes[length] == '\0' &&
           std::memchr(bytes.data(), 0, length) == nullptr;
}

} // namespace

TableInNameOrder::TableInNameOrder(const Fs::FileWindow& archive, std::size_t pieceBytes)
    : mArchive(archive), mPieceBytes(pieceBytes)
{
    Fs::InputFile in(archive);
    TableReader reader(in);
    mEnd = reader.GetEnd();
    if (!reader.IsArchive())
        return;
    mVersion = reader.GetHeader().mVersion;
    mCount = reader.GetHeader().mFileCount;
    // Only the name before is held; once two are out of order, names are passed over unread.
    std::string previous;
    for (FileInfo record; reader.Next(record, mInOrder); ++mRecords) {
        // Equal neighbours count as in order, since table order is what they need.
        if (mInOrder && mRecords > 0 && record.mPath < previous)
            mInOrder = false;
        previous.swap(record.mPath);
    }
    mEnd = reader.GetEnd();
}

std::uint32_t TableInNameOrder::List(const Visit& visit)
{
    if (!IsArchive())
        return 0;
    const std::uint32_t listed = mInOrder ? ListInOrder(visit) : ListSorted(visit);
    // Otherwise mEnd keeps what the first pass found: a table that was incomplete then still says
    // why, though every record read was listed.
    if (listed < mRecords)
        mEnd = End::CutShort;
    return listed;
}

std::uint32_t TableInNameOrder::ListInOrder(const Visit& visit)
{
    Fs::InputFile in(mArchive);
    TableReader reader(in);
    std::string previous;
    std::uint32_t listed = 0;
    for (FileInfo record; listed < mRecords && reader.Next(record); ++listed) {
        // A name now lower than the one before it ends the listing before the visitor sees it.
        if (listed > 0 && record.mPath < previous)
            break;
        visit(record, listed);
        previous.swap(record.mPath);
    }
    return listed;
}

bool TableInNameOrder::ReadAgain(const Entry& entry, std::string& bytes, FileInfo& record) const
{
    bytes.resize(std::size_t(FileInfo::GetSize(entry.mLength)));
    const ssize_t got =
        Fs::ReadFullyAt(mArchive.mFd, bytes.data(), bytes.size(), mArchive.mBase + entry.mAt);
    // A failed read leaves no bytes, which IsRecord then rejects like a short one.
    bytes.resize(got < 0 ? 0 : std::size_t(got));
    if (!IsRecord(bytes, entry.mLength))
        return false;
    Decode(bytes.data(), entry.mLength, record);
    return true;
}

std::uint32_t TableInNameOrder::ListSorted(const Visit& visit)
{
    std::vector<Entry> entries = Locate();
    std::string bytes;
    std::uint64_t base = 0;
    std::vector<std::size_t> pieces = SortPieces(entries, bytes, base);
    // A single piece with its bytes still held needs no further read. An empty buffer beside one
    // piece means that reading a second one failed, so the first is read again through Merge.
    if (pieces.size() != 1 || bytes.empty()) {
        bytes = std::string();
        return Merge(entries, std::move(pieces), visit);
    }
    // One piece is listed from its bytes.
    FileInfo record;
    for (const Entry& entry : entries) {
        // Sorting moved the entries but not the bytes, so each record is found by its distance
        // from the piece's start.
        Decode(bytes.data() + (entry.mAt - base), entry.mLength, record);
        visit(record, entry.mIndex);
    }
    return std::uint32_t(entries.size());
}

std::vector<TableInNameOrder::Entry> TableInNameOrder::Locate() const
{
    std::vector<Entry> entries;
    entries.reserve(mRecords);
    Fs::InputFile in(mArchive);
    TableReader reader(in);
    for (FileInfo record; entries.size() < mRecords;) {
        const std::uint64_t at = reader.Position();
        if (!reader.Next(record, false))
            break;
        // The name's length is the record's size less that of a record with an empty name: 12
        // bytes less 9 leave 3. It fits 32 bits because Next refuses longer names when passing
        // over them. Index() already counts this record, hence the 1 taken off.
        entries.push_back(
            {at, std::uint32_t(reader.Position() - at - FileInfo::GetSize(0)), reader.Index() - 1});
    }
    return entries;
}

std::vector<std::size_t> TableInNameOrder::SortPieces(std::vector<Entry>& entries,
                                                      std::string& bytes, std::uint64_t& base) const
{
    const auto endOf = [&](std::size_t entry) {
        return entries[entry].mAt + FileInfo::GetSize(entries[entry].mLength);
    };
    // Works only for entries of the piece that the buffer holds at the moment.
    const auto name = [&](const Entry& entry) {
        return std::string_view(bytes.data() + (entry.mAt - base), entry.mLength);
    };
    std::vector<std::size_t> pieces;
    for (std::size_t first = 0; first < entries.size();) {
        base = entries[first].mAt;
        std::size_t end = first + 1;
        // The first record is taken whatever its size, so the loop always moves on. With a limit
        // of 100 and records of 40 bytes, a piece takes two, as a third would end at 120.
        while (end < entries.size() && endOf(end) - base <= mPieceBytes)
            ++end;
        // The entries are still in file order here, so the last one marks the piece's end; after
        // the sort it would not.
        bytes.resize(std::size_t(endOf(end - 1) - base));
        const ssize_t got =
            Fs::ReadFullyAt(mArchive.mFd, bytes.data(), bytes.size(), mArchive.mBase + base);
        if (got != ssize_t(bytes.size())) {
            // The file changed under the reader: what was read twice is all there is, and the
            // buffer no longer holds the pieces sorted, which are read again record by record.
            entries.resize(first);
            bytes.clear();
            break;
        }
        std::sort(entries.begin() + std::ptrdiff_t(first), entries.begin() + std::ptrdiff_t(end),
                  [&](const Entry& left, const Entry& right) {
                      return Before(name(left), left.mIndex, name(right), right.mIndex);
                  });
        pieces.push_back(first);
        first = end;
    }
    return pieces;
}

std::uint32_t TableInNameOrder::Merge(const std::vector<Entry>& entries,
                                      std::vector<std::size_t> pieces, const Visit& visit) const
{
    // With this closing bound, piece i runs from pieces[i] to pieces[i + 1]: starts 0 and 5 with 8
    // entries give 0 to 5 and 5 to 8.
    pieces.push_back(entries.size());
    // Each piece holds the record of its turn.
    struct Cursor {
        std::size_t mNext;
        std::size_t mEnd;
        FileInfo mRecord;
        std::uint32_t mIndex;
    };
    std::vector<Cursor> cursors;
    // Reversed, because a priority queue keeps its greatest element on top and the lowest name
    // must come first.
    const auto after = [&](std::size_t left, std::size_t right) {
        const Cursor& a = cursors[left];
        const Cursor& b = cursors[right];
        return Before(b.mRecord.mPath, b.mIndex, a.mRecord.mPath, a.mIndex);
    };
    // The queue holds cursor indices and compares the records behind them, so a cursor may advance
    // only while its index is out of the queue.
    std::priority_queue<std::size_t, std::vector<std::size_t>, decltype(after)> turns(after);
    std::string bytes;
    bool changed = false;
    // The cursor's next record, read again; false when it has none or the file changed.
    const auto advance = [&](Cursor& cursor) {
        if (cursor.mNext == cursor.mEnd)
            return false;
        if (!ReadAgain(entries[cursor.mNext], bytes, cursor.mRecord)) {
            changed = true;
            return false;
        }
        cursor.mIndex = entries[cursor.mNext++].mIndex;
        return true;
    };
    cursors.reserve(pieces.size() - 1);
    for (std::size_t piece = 0; piece + 1 < pieces.size(); ++piece) {
        cursors.push_back({pieces[piece], pieces[piece + 1], {}, 0});
        if (advance(cursors.back()))
            turns.push(cursors.size() - 1);
    }
    std::uint32_t listed = 0;
    // One record that cannot be read again stops the whole merge, not just its piece: going on
    // would list later names past a gap.
    while (!changed && !turns.empty()) {
        const std::size_t turn = turns.top();
        turns.pop();
        visit(cursors[turn].mRecord, cursors[turn].mIndex);
        ++listed;
        if (advance(cursors[turn]))
            turns.push(turn);
    }
    return listed;
}

} // namespace Zur::Vorn::Pak
