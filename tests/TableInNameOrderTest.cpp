// TableInNameOrder against the table held whole and sorted: the same records in the same order,
// the same end, whether the table is in order already or is sorted in pieces and merged.
#include "Pak/ArchiveTable.h"
#include "Pak/TableInNameOrder.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <random>

using namespace Zur::Vorn::Pak;
using namespace ZurTest;

namespace {

// "size offset index name" a record, as a listing has them.
using Listing = std::vector<std::string>;

// The text puts the size before the offset while the parameters come the other way round, and all
// three numbers share one type, so a swapped call would compile and only show up as differing
// lines.
std::string Line(const std::string& name, std::uint32_t offset, std::uint32_t size,
                 std::uint32_t index)
{
    return std::to_string(size) + " " + std::to_string(offset) + " " + std::to_string(index) + " " +
           name;
}

// What both ways of listing give back, so a test can compare the records and the reason the table
// ended separately.
struct Listed {
    Listing mLines;
    TableReader::End mEnd;
};

// The table held whole, sorted by name and then by table order.
Listed HeldWhole(const Zur::Vorn::Fs::FileWindow& window)
{
    ArchiveTable table(window);
    std::vector<ArchiveTable::IndexEntry> records = table.Index();
    // The sort must be stable: records of one name have to stay in table order, which is the order
    // expected of the merged pieces.
    std::stable_sort(records.begin(), records.end(),
                     [&](const ArchiveTable::IndexEntry& a, const ArchiveTable::IndexEntry& b) {
                         return table.Name(a) < table.Name(b);
                     });
    Listed listed{{}, table.GetEnd()};
    for (const ArchiveTable::IndexEntry& record : records)
        listed.mLines.push_back(
            Line(std::string(table.Name(record)), record.mOffset, record.mSize, record.mIndex));
    return listed;
}

// Lists through the class under test. pieceBytes limits a piece, and inOrder is set from the
// table's own answer once the listing is done.
Listed Streamed(const Zur::Vorn::Fs::FileWindow& window, std::size_t pieceBytes, bool& inOrder)
{
    TableInNameOrder table(window, pieceBytes);
    Listed listed{{}, table.GetEnd()};
    const std::uint32_t count = table.List([&](const FileInfo& record, std::uint32_t index) {
        listed.mLines.push_back(Line(record.mPath, record.mOffset, record.mSize, index));
    });
    EXPECT_EQ(count, listed.mLines.size());
    // Read again after List, replacing the value taken before any record was listed; this is the
    // one the tests compare.
    listed.mEnd = table.GetEnd();
    inOrder = table.WasInOrder();
    return listed;
}

std::vector<TestEntry> Entries(const std::vector<std::string>& names)
{
    // Contents run through 0, 1 and 2 bytes, so neighbouring records of one name still differ in
    // size and a swap between them shows in the lines.
    std::vector<TestEntry> entries;
    for (std::size_t i = 0; i < names.size(); ++i)
        entries.push_back({names[i], std::string(i % 3, 'x')});
    return entries;
}

// Many records of few names, in no order: every piece budget splits them differently.
std::vector<std::string> Shuffled(std::size_t count)
{
    // A fixed seed, so a failure repeats from run to run. Three lengths, four letters and two
    // endings make at most 24 names, so 300 records must repeat some name at least 13 times.
    std::mt19937 random(7);
    std::vector<std::string> names;
    for (std::size_t i = 0; i < count; ++i)
        names.push_back(std::string(1 + random() % 3, char('a' + random() % 4)) +
                        (random() % 2 ? "/b" : "\xC3\xA9"));
    return names;
}

} // namespace

TEST(TableInNameOrder, ListsAsTheTableHeldWholeAndSorted)
{
    struct Case {
        const char* what;
        std::string bytes;
        // Expected of WasInOrder at every piece size. Equal neighbours count as in order.
        bool inOrder;
    };
    // Cut inside the third record: two are read.
    std::string cut = MakeArchive(Entries({"c", "a", "b", "d"}));
    // Keeps the header, two records with one-byte names and a single byte of the third. The two
    // that remain, "c" and "a", are already out of order.
    cut.resize(Header::GetSize() + 2 * FileInfo::GetSize(1) + 1);
    const std::vector<Case> cases = {
        {"names in order", MakeArchive(Entries({"a", "a-", "a/b", "b", "\xC3\xA9"})), true},
        {"a name repeated in order", MakeArchive(Entries({"a", "b", "b", "b", "c"})), true},
        {"out of order, a name repeated apart",
         MakeArchive(Entries({"b", "a/c", "b", "a-", "a", "\xC3\xA9", "b"})), false},
        {"bytes above 0x7f after ASCII", MakeArchive(Entries({"\xC3\xA9", "z"})), false},
        {"a name before its own prefix", MakeArchive(Entries({"ab", "a"})), false},
        {"one record", MakeArchive(Entries({"only"})), true},
        {"no records", MakeArchive({}), true},
        {"cut short out of order", cut, false},
        {"an empty name ends it", MakeRawArchive(3, {{"b", 0, 0}, {"a", 0, 0}, {"", 0, 0}}, ""),
         false},
        {"cut short in order", MakeRawArchive(5, {{"a", 0, 0}, {"b", 0, 0}}, ""), true},
        {"many records of few names", MakeArchive(Entries(Shuffled(300))), false},
    };
    TempDir dir;
    for (const Case& c : cases) {
        const fs::path path = dir.Path() / "a.pak";
        WriteFile(path, c.bytes);
        const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        const Zur::Vorn::Fs::FileWindow window{fd, 0, c.bytes.size()};
        const Listed expected = HeldWhole(window);
        // Every record a piece of its own, a few to a piece, and the whole table one piece.
        for (const std::size_t pieceBytes :
             {std::size_t(1), std::size_t(40), TableInNameOrder::gPieceBytes}) {
            bool inOrder = false;
            const Listed listed = Streamed(window, pieceBytes, inOrder);
            EXPECT_EQ(listed.mLines, expected.mLines) << c.what << ", pieces of " << pieceBytes;
            EXPECT_EQ(listed.mEnd, expected.mEnd) << c.what;
            EXPECT_EQ(inOrder, c.inOrder) << c.what;
        }
        // The checks in the loop are EXPECTs, so a mismatch still reaches this close before the
        // next case rewrites the same path.
        close(fd);
    }
}

TEST(TableInNameOrder, ANestedTableIsReadWithinItsWindow)
{
    // The sizes are 0, 1 and 2 in table order. Data starts at 44, so "y" and the first "x" both
    // have offset 44, and the second "x" has 45.
    const std::string inner = MakeArchive(Entries({"y", "x", "x"}));
    const std::string outer = MakeArchive({{"pad", "0123"}, {"inner.pak", inner}}) + "trailing";
    TempDir dir;
    const fs::path path = dir.Path() / "a.pak";
    WriteFile(path, outer);
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    // The window starts past the outer archive's beginning and stops before its trailing bytes;
    // the offsets expected below still count from the inner archive's start.
    const Zur::Vorn::Fs::FileWindow window{fd, outer.find(inner), inner.size()};
    bool inOrder = true;
    // With a budget of one byte each record is its own piece, so the merge alone must keep the two
    // "x" records in table order, index 1 before 2.
    const Listed listed = Streamed(window, 1, inOrder);
    EXPECT_EQ(listed.mLines, (Listing{"1 44 1 x", "2 45 2 x", "0 44 0 y"}));
    EXPECT_EQ(listed.mEnd, TableReader::End::Complete);
    EXPECT_FALSE(inOrder);
    close(fd);
}
