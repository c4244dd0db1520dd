/*
 * Pins the archive's header and file records to exact bytes, and the readers to what they yield
 * from whole, cut and altered input. Tests build their bytes in memory, mostly with the Write
 * methods, then read them back through string streams. A single header or record reports failure
 * through the stream's state, while the table reader turns it into an end reason, an index and a
 * position. Two helpers build byte strings and whole tables, and a plain byte-at-a-time reader
 * serves as the reference for the record reader near the end.
 */
#include "Pak/FileInfo.h"
#include "Pak/Header.h"
#include "Pak/LittleEndian.h"
#include "Pak/TableReader.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iomanip>
#include <set>
#include <sstream>

using namespace Zur::Vorn::Pak;
using ZurTest::MakeHeader;

namespace {

// Appends value by value, so zero bytes stay in the string; built from a plain literal, it would
// stop at the first one.
std::string Bytes(std::initializer_list<int> values)
{
    std::string bytes;
    for (int value : values)
        bytes.push_back(char(value));
    return bytes;
}

} // namespace

// Six signature bytes, four of version and four of count make the 14. The count 0x01020304 has
// four different bytes, so a wrong byte order shows: it must come out as 4, 3, 2, 1.
TEST(Header, WritesFourteenLittleEndianBytes)
{
    std::ostringstream out;
    MakeHeader(1, 0x01020304).Write(out);
    EXPECT_EQ(out.str(), std::string("ZURPAK") + Bytes({1, 0, 0, 0, 4, 3, 2, 1}));
    EXPECT_EQ(Header::GetSize(), 14u);
}

// The values sit at the edges of their types: a negative version must keep its sign, and the
// largest count must not turn into -1.
TEST(Header, ReadsWhatWasWritten)
{
    std::stringstream stream;
    MakeHeader(-7, 0xFFFFFFFF).Write(stream);
    Header header;
    header.Read(stream);
    // Good also means no end of file: the read takes exactly the header's bytes and does not try
    // for one more.
    EXPECT_TRUE(stream.good());
    EXPECT_TRUE(header.HasSignature());
    EXPECT_EQ(header.mVersion, -7);
    EXPECT_EQ(header.mFileCount, 0xFFFFFFFFu);
}

// A field counts as a whole or not at all. At length 13 three of the count's bytes are there, 5,
// 0, 0, and it still reads as 0, not 5.
TEST(Header, FieldsCutShortReadAsZero)
{
    for (std::size_t length : {0, 3, 6, 8, 10, 12, 13}) {
        std::stringstream stream;
        MakeHeader(1, 5).Write(stream);
        std::istringstream cut(stream.str().substr(0, length));
        Header header;
        header.Read(cut);
        EXPECT_TRUE(cut.fail()) << length;
        EXPECT_EQ(header.mFileCount, 0u) << length;
        // The version fills bytes 6 to 9, so it is cut at every length below 10. At length 8 its
        // bytes 1, 0 are present, yet it must read as 0.
        if (length < 10) {
            EXPECT_EQ(header.mVersion, 0) << length;
        }
        if (length < 6) {
            EXPECT_FALSE(header.HasSignature()) << length;
        }
    }
}

// A record is its path, a zero byte, and two four-byte numbers, so its size is the path's length
// plus 9: 10 for "a", 14 for "abcde". The static GetSize takes that length and must agree with the
// member.
TEST(FileInfo, RecordBytesAndSize)
{
    FileInfo info;
    info.mPath = "a";
    info.mOffset = 16;
    info.mSize = 3;
    std::ostringstream out;
    info.Write(out);
    EXPECT_EQ(out.str(), Bytes({0x61, 0, 0x10, 0, 0, 0, 3, 0, 0, 0}));
    EXPECT_EQ(info.GetSize(), 10u);
    info.mPath = "abcde";
    EXPECT_EQ(info.GetSize(), 14u);
    EXPECT_EQ(FileInfo::GetSize(1), 10u);
    EXPECT_EQ(FileInfo::GetSize(5), 14u);
}

namespace {

// A table of the records after a header that announces `count` of them.
std::string Table(const std::vector<FileInfo>& records, std::uint32_t count)
{
    std::ostringstream out;
    // The count is written as given and not held against the number of records, so a test can
    // announce fewer than follow.
    MakeHeader(gFormatVersion, count).Write(out);
    for (const FileInfo& record : records)
        record.Write(out);
    return out.str();
}

} // namespace

TEST(TableReader, RoundTripKeepsEveryFieldInFileOrder)
{
    // The first and last records share a name, and both must come back, in their places: the
    // reader neither merges nor sorts. Slashes at either end and non-ASCII bytes must pass through
    // unchanged.
    const std::vector<FileInfo> written = {
        {"Contents/MacOS/Example", 0x80000000u, 0xFFFFFFFFu},
        {"\xC3\xA9t\xC3\xA9/r\xC3\xA9sum\xC3\xA9.txt", 14, 0},
        {"/leading/and/trailing/", 1, 2},
        {"Contents/MacOS/Example", 3, 4},
    };
    // Without keepName the path comes back empty, but its bytes must still be counted, or Position
    // would drift from the second mode's very first record.
    for (const bool keepName : {true, false}) {
        std::istringstream stream(Table(written, std::uint32_t(written.size())));
        TableReader reader(stream);
        ASSERT_TRUE(reader.IsArchive());
        // Position is the offset just after the last record read. The first path has 22
        // characters, so its record takes 31 bytes and the position goes from 14 to 45.
        std::uint64_t position = Header::GetSize();
        for (const FileInfo& expected : written) {
            FileInfo record;
            ASSERT_TRUE(reader.Next(record, keepName));
            EXPECT_EQ(record.mPath, keepName ? expected.mPath : "");
            EXPECT_EQ(record.mOffset, expected.mOffset);
            EXPECT_EQ(record.mSize, expected.mSize);
            position += expected.GetSize();
            EXPECT_EQ(reader.Position(), position);
        }
        // One call beyond the announced count returns false, and the index stays at the number of
        // records read.
        FileInfo record;
        EXPECT_FALSE(reader.Next(record, keepName));
        EXPECT_EQ(reader.GetEnd(), TableReader::End::Complete);
        EXPECT_EQ(reader.Index(), written.size());
    }
}

TEST(FileInfo, ReadsWhatWriteWrote)
{
    const std::vector<FileInfo> written = {
        {"Contents/MacOS/Example", 0x80000000u, 0xFFFFFFFFu},
        {"\xC3\xA9t\xC3\xA9/r\xC3\xA9sum\xC3\xA9.txt", 14, 0},
        {"/leading/and/trailing/", 1, 2},
        {std::string(5000, 'x'), 0, 0},
    };
    std::stringstream stream;
    for (const FileInfo& record : written)
        record.Write(stream);
    // The stream must still be good after the last record too, so reading a record never tries for
    // a byte beyond its size field. The path of 5000 characters must come back whole.
    for (const FileInfo& expected : written) {
        FileInfo read;
        read.Read(stream);
        EXPECT_TRUE(stream.good());
        EXPECT_EQ(read.mPath, expected.mPath);
        EXPECT_EQ(read.mOffset, expected.mOffset);
        EXPECT_EQ(read.mSize, expected.mSize);
    }
}

// An empty archive is a valid one: the first Next returns false with the end Complete, not
// CutShort, and the position stays just after the header.
TEST(TableReader, AHeaderOfCountZeroIsACompleteTable)
{
    std::istringstream stream(Table({}, 0));
    ASSERT_EQ(stream.str().size(), 14u);
    TableReader reader(stream);
    FileInfo record;
    EXPECT_TRUE(reader.IsArchive());
    EXPECT_FALSE(reader.Next(record));
    EXPECT_EQ(reader.GetEnd(), TableReader::End::Complete);
    EXPECT_EQ(reader.Position(), 14u);
}

// The bytes of "b" follow in the stream, but the count of 1 ends the table before them, at
// position 14 + 10 = 24.
TEST(TableReader, EndsAtTheCountTheHeaderAnnounces)
{
    std::istringstream stream(Table({{"a", 0, 0}, {"b", 0, 0}}, 1));
    TableReader reader(stream);
    FileInfo record;
    EXPECT_TRUE(reader.Next(record));
    EXPECT_FALSE(reader.Next(record));
    EXPECT_EQ(reader.GetEnd(), TableReader::End::Complete);
    EXPECT_EQ(reader.Position(), Header::GetSize() + FileInfo::GetSize(1));
}

TEST(FileInfo, AFieldWidthLeftOnAStreamChangesNoRecord)
{
    // Written formatted, the width would pad the path and the record would read back as
    // another; the record is written as its bytes.
    std::stringstream stream;
    // The width stays on the stream until a formatted insertion uses it, so it is still 20 when
    // the record is written.
    stream << std::setw(20) << std::setfill('*');
    FileInfo{"a", 16, 3}.Write(stream);
    // The length is passed because the literal holds zero bytes: 1 for the path, 1 for its zero
    // and 4 for each number make 10.
    EXPECT_EQ(stream.str(), std::string("a\0\x10\0\0\0\x03\0\0\0", 10));
    // The width is spent, as an insertion spends it: what the caller writes next is not padded.
    EXPECT_EQ(stream.width(), 0);
    stream << "b";
    EXPECT_EQ(stream.str(), std::string("a\0\x10\0\0\0\x03\0\0\0b", 11));
    FileInfo read;
    read.Read(stream);
    EXPECT_EQ(read.mPath, "a");
    // Reading is unformatted: a width left on the input stream changes nothing.
    std::istringstream table(Table({{"a", 16, 3}}, 1));
    // Sets the width without taking any byte, so the reader still starts at the signature.
    table >> std::setw(20);
    TableReader reader(table);
    FileInfo record;
    ASSERT_TRUE(reader.Next(record));
    EXPECT_EQ(record.mPath, "a");
    EXPECT_EQ(record.mOffset, 16u);
}

// Read returns no result, so the caller has to look at the stream. These cases fix the state it
// leaves together with the fields that go with it.
TEST(FileInfo, ReadLeavesTheVerdictInTheStream)
{
    struct Case {
        const char* mWhat;
        std::string mBytes;
        FileInfo mRead;
        bool mFail;
        bool mEof;
    };
    const std::string numbers = Bytes({0x10, 0, 0, 0, 3, 0, 0, 0});
    for (const Case& c : {
             // An empty path fails without end of file, since its zero byte is there to be seen;
             // the cut cases run out of bytes and set both. In the last case the size has two of
             // its bytes, 3 and 0, and reads as 0, while the whole offset before it is kept.
             Case{"whole", "a" + std::string(1, '\0') + numbers, {"a", 16, 3}, false, false},
             Case{"whole, 0xC3 and 0x80 bytes kept",
                  "\xC3\xA9/\x80" + std::string(1, '\0') + numbers,
                  {"\xC3\xA9/\x80", 16, 3},
                  false,
                  false},
             Case{"empty path", std::string(1, '\0') + numbers, {"", 0, 0}, true, false},
             Case{"no bytes", "", {"", 0, 0}, true, true},
             Case{"cut inside the path", "ab", {"ab", 0, 0}, true, true},
             Case{"cut before the offset", "ab" + std::string(1, '\0'), {"ab", 0, 0}, true, true},
             Case{"cut inside the size",
                  "ab" + std::string(1, '\0') + numbers.substr(0, 6),
                  {"ab", 16, 0},
                  true,
                  true},
         }) {
        std::istringstream stream(c.mBytes);
        // Filled beforehand, so a field that Read left untouched would show as "before" or 7
        // instead of its expected value.
        FileInfo info{"before", 7, 7};
        info.Read(stream);
        EXPECT_EQ(info.mPath, c.mRead.mPath) << c.mWhat;
        EXPECT_EQ(info.mOffset, c.mRead.mOffset) << c.mWhat;
        EXPECT_EQ(info.mSize, c.mRead.mSize) << c.mWhat;
        EXPECT_EQ(stream.fail(), c.mFail) << c.mWhat;
        EXPECT_EQ(stream.eof(), c.mEof) << c.mWhat;
        // fail() is also true for a bad stream, so this check tells a format failure from a broken
        // stream buffer.
        EXPECT_FALSE(stream.bad()) << c.mWhat;
    }
}

// The failure sticks: "next" and "last" are whole in the stream, but reads on a failed stream take
// nothing and give empty paths. A loop over records must therefore check the stream after each
// one.
TEST(FileInfo, AnEmptyPathFailsTheStreamForEveryLaterRecord)
{
    std::stringstream stream;
    for (const FileInfo& record : {FileInfo{"first", 1, 2}, FileInfo{"", 3, 4},
                                   FileInfo{"next", 5, 6}, FileInfo{"last", 7, 8}})
        record.Write(stream);
    std::vector<std::string> paths;
    for (int i = 0; i < 4; ++i) {
        FileInfo info;
        info.Read(stream);
        paths.push_back(info.mPath);
    }
    EXPECT_EQ(paths, (std::vector<std::string>{"first", "", "", ""}));
    EXPECT_TRUE(stream.fail());
}

TEST(TableReader, AnEmptyNameEndsTheTable)
{
    for (const bool keepName : {true, false}) {
        std::istringstream stream(Table({{"first", 1, 2}, {"", 1, 2}, {"next", 3, 4}}, 3));
        TableReader reader(stream);
        FileInfo record;
        EXPECT_TRUE(reader.Next(record, keepName));
        EXPECT_FALSE(reader.Next(record, keepName));
        EXPECT_EQ(reader.GetEnd(), TableReader::End::EmptyName);
        // The index counts the records read before the empty name. The stored offset of 1 is not
        // handed out either: the record comes back with 0.
        EXPECT_EQ(reader.Index(), 1u);
        EXPECT_EQ(record.mPath, "");
        EXPECT_EQ(record.mOffset, 0u);
        // Once ended, the table stays ended, although the count of 3 is not reached and "next"
        // still follows.
        EXPECT_FALSE(reader.Next(record, keepName));
    }
}

// The record has 4 + 1 + 8 = 13 bytes. The lengths cut it inside the path, before its zero, before
// the offset, inside the offset, before the size, and one byte short of the end.
TEST(TableReader, RecordCutShort)
{
    const std::string whole = Table({{"name", 0x11223344, 0x55667788}}, 1);
    const std::size_t header = Header::GetSize();
    for (const std::size_t length : {2u, 4u, 5u, 8u, 9u, 12u}) {
        for (const bool keepName : {true, false}) {
            std::istringstream cut(whole.substr(0, header + length));
            TableReader reader(cut);
            FileInfo record;
            EXPECT_FALSE(reader.Next(record, keepName)) << length;
            EXPECT_EQ(reader.GetEnd(), TableReader::End::CutShort) << length;
            EXPECT_EQ(reader.Index(), 0u) << length;
            // A partial record moves neither index nor position, so the position still names where
            // the cut record starts.
            EXPECT_EQ(reader.Position(), header) << length;
            // The path holds as much as was there: "na" at length 2, and the whole "name" from
            // length 4 on, even though the record is refused.
            EXPECT_EQ(record.mPath,
                      keepName ? std::string("name").substr(0, std::min<std::size_t>(length, 4))
                               : "")
                << length;
        }
    }
}

// A signature cut short counts as a wrong one, while a whole signature with a cut count has an end
// of its own. The end is already set before the first call of Next.
TEST(TableReader, AHeaderThatIsNoArchiveYieldsNothing)
{
    struct Case {
        const char* mWhat;
        std::string mBytes;
        TableReader::End mEnd;
    };
    const std::string good = Table({{"a", 0, 0}}, 1);
    for (const Case& c :
         {Case{"empty", "", TableReader::End::BadSignature},
          Case{"another signature", "ZURPAX" + good.substr(6), TableReader::End::BadSignature},
          Case{"the signature's first bytes", good.substr(0, 4), TableReader::End::BadSignature},
          Case{"cut inside the count", good.substr(0, 12), TableReader::End::HeaderCutShort}}) {
        std::istringstream stream(c.mBytes);
        TableReader reader(stream);
        EXPECT_FALSE(reader.IsArchive()) << c.mWhat;
        EXPECT_EQ(reader.GetEnd(), c.mEnd) << c.mWhat;
        FileInfo record;
        EXPECT_FALSE(reader.Next(record)) << c.mWhat;
    }
}

// Bytes compare as unsigned: "B" (0x42) comes before "a" (0x61), and 0x80 and 0xC3 come after "z".
// Compared as signed characters, those two would come first.
TEST(FileInfo, OrderIsByteWiseOnThePathAlone)
{
    std::set<FileInfo> sorted;
    for (const char* path : {"b", "ab", "a", "z", "\xC3\xA9", "B", "abc", "abd", "\x80"})
        sorted.insert(FileInfo{path, 0, 0});
    std::vector<std::string> order;
    for (const auto& info : sorted)
        order.push_back(info.mPath);
    EXPECT_EQ(order, (std::vector<std::string>{"B", "a", "ab", "abc", "abd", "b", "z", "\x80",
                                               "\xC3\xA9"}));

    // Offset and size take no part in the order, so a std::set of records keeps just the first one
    // inserted for a path.
    const FileInfo one{"same", 1, 1}, other{"same", 2, 2};
    EXPECT_FALSE(one < other);
    EXPECT_FALSE(other < one);
}

// The path is compared as it stands, with no folding of case and no tidying of slashes. The name
// one letter short and the empty one would pass a mere prefix comparison.
TEST(FileInfo, EqualityIsExact)
{
    const FileInfo info{"Contents/Info.plist", 0, 0};
    EXPECT_TRUE(info == std::string("Contents/Info.plist"));
    for (const char* other : {"contents/Info.plist", "Contents/Info.plist/", "Contents//Info.plist",
                              "Contents/Info.plis", ""})
        EXPECT_FALSE(info == std::string(other)) << other;
}

namespace {

// A record read as the format's reference reads it: the path by the stream's get into a
// stringbuf with delimiter 0, a byte at a time, then its zero, then the two numbers.
FileInfo ReadAByteAtATime(std::istream& stream)
{
    std::stringbuf path;
    // This get stops before the zero and leaves it in the stream, which is why the next line takes
    // one byte more. If the path is empty it stores nothing and sets the fail bit, and the reads
    // after it take nothing.
    stream.get(path, '\0');
    stream.get();
    FileInfo info;
    info.mPath = path.str();
    info.mOffset = ReadLittleEndian32(stream);
    info.mSize = ReadLittleEndian32(stream);
    return info;
}

} // namespace

TEST(FileInfo, ReadLeavesPathNumbersAndStreamAsTheByteAtATimeReading)
{
    const std::string numbers = Bytes({0x10, 0, 0, 0, 3, 0, 0, 0});
    const std::string zero(1, '\0');
    // The inputs cover whole records, an empty path in second and in first place, no bytes at all,
    // and cuts in the path, before the offset and inside each number. The last has long paths, one
    // whole and one that never meets its zero.
    for (const std::string& bytes : {
             "a" + zero + numbers + "bb" + zero + numbers,
             "a" + zero + numbers + zero + numbers + "c" + zero + numbers,
             zero + zero + numbers,
             std::string(),
             "a" + zero + numbers + "b",
             "a" + zero + numbers + "b" + zero,
             "a" + zero + numbers + "b" + zero + numbers.substr(0, 3),
             "a" + zero + numbers + "b" + zero + numbers.substr(0, 7),
             std::string(70000, 'x') + zero + numbers + std::string(70000, 'y'),
         }) {
        std::istringstream fast(bytes), reference(bytes);
        // No input yields three good records, so the later rounds also compare reads that start on
        // a stream already failed.
        for (int record = 0; record < 3; ++record) {
            FileInfo read{"before", 7, 7};
            read.Read(fast);
            const FileInfo expected = ReadAByteAtATime(reference);
            const std::string what =
                std::to_string(bytes.size()) + " bytes, record " + std::to_string(record);
            EXPECT_EQ(read.mPath, expected.mPath) << what;
            EXPECT_EQ(read.mOffset, expected.mOffset) << what;
            EXPECT_EQ(read.mSize, expected.mSize) << what;
            EXPECT_EQ(fast.rdstate(), reference.rdstate()) << what;
            // Where each left the stream, which a caller that clears it reads on from.
            std::istringstream::iostate state = fast.rdstate();
            // tellg returns -1 on a failed stream, which would make the two agree whatever their
            // places. In the second input both must stand at 10 after the second read, before the
            // zero of the empty path.
            fast.clear();
            reference.clear();
            EXPECT_EQ(fast.tellg(), reference.tellg()) << what;
            // Puts the failure back, so the next round starts from the state the read left; on a
            // cleared stream it would read on instead.
            fast.setstate(state);
            reference.setstate(state);
        }
    }
}
