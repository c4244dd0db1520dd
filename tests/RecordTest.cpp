#include "Pak/FileInfo.h"
#include "Pak/Header.h"

#include <gtest/gtest.h>

#include <cstring>
#include <iomanip>
#include <set>
#include <sstream>

using namespace Zur::Vorn::Pak;

namespace {

Header MakeHeader(std::int32_t version, std::uint32_t count)
{
    Header header;
    std::memcpy(header.mSignature, gSignature, sizeof header.mSignature);
    header.mVersion = version;
    header.mFileCount = count;
    return header;
}

std::string Bytes(std::initializer_list<int> values)
{
    std::string bytes;
    for (int value : values)
        bytes.push_back(char(value));
    return bytes;
}

} // namespace

TEST(Header, WritesFourteenLittleEndianBytes)
{
    std::ostringstream out;
    MakeHeader(1, 0x01020304).Write(out);
    EXPECT_EQ(out.str(), std::string("ZURPAK") + Bytes({1, 0, 0, 0, 4, 3, 2, 1}));
    EXPECT_EQ(Header::GetSize(), 14u);
}

TEST(Header, ReadsWhatWasWritten)
{
    std::stringstream stream;
    MakeHeader(-7, 0xFFFFFFFF).Write(stream);
    Header header;
    header.Read(stream);
    EXPECT_TRUE(stream.good());
    EXPECT_TRUE(header.HasSignature());
    EXPECT_EQ(header.mVersion, -7);
    EXPECT_EQ(header.mFileCount, 0xFFFFFFFFu);
}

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
        if (length < 10) {
            EXPECT_EQ(header.mVersion, 0) << length;
        }
        if (length < 6) {
            EXPECT_FALSE(header.HasSignature()) << length;
        }
    }
}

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
}

TEST(FileInfo, RoundTripKeepsEveryField)
{
    std::stringstream stream;
    const std::vector<FileInfo> written = {
        {"Contents/MacOS/Example", 0x80000000u, 0xFFFFFFFFu},
        {"\xC3\xA9t\xC3\xA9/r\xC3\xA9sum\xC3\xA9.txt", 14, 0},
        {"/leading/and/trailing/", 1, 2},
    };
    for (const auto& info : written)
        info.Write(stream);
    for (const auto& expected : written) {
        FileInfo info;
        info.Read(stream);
        ASSERT_TRUE(stream.good());
        EXPECT_EQ(info.mPath, expected.mPath);
        EXPECT_EQ(info.mOffset, expected.mOffset);
        EXPECT_EQ(info.mSize, expected.mSize);
    }
}

TEST(FileInfo, FieldWidthOnTheStreamDoesNotPadThePath)
{
    std::stringstream stream;
    stream << std::setw(20) << std::setfill('*');
    FileInfo{"a", 16, 3}.Write(stream);
    FileInfo info;
    info.Read(stream);
    EXPECT_EQ(stream.str().size(), 10u);
    EXPECT_EQ(info.mPath, "a");
    EXPECT_EQ(info.mOffset, 16u);
}

TEST(FileInfo, EmptyPathFailsTheStreamAndEveryLaterRecord)
{
    std::stringstream stream;
    FileInfo{"", 1, 2}.Write(stream);
    FileInfo{"next", 3, 4}.Write(stream);
    FileInfo first;
    first.Read(stream);
    EXPECT_TRUE(stream.fail());
    EXPECT_EQ(first.mPath, "");
    EXPECT_EQ(first.mOffset, 0u);
    FileInfo second;
    second.Read(stream);
    EXPECT_EQ(second.mPath, "");
}

TEST(FileInfo, RecordCutShort)
{
    std::ostringstream whole;
    FileInfo{"name", 0x11223344, 0x55667788}.Write(whole);
    struct Case {
        std::size_t length;
        std::string path;
        std::uint32_t offset;
    };
    for (const Case& c : {Case{2, "na", 0}, Case{4, "name", 0}, Case{5, "name", 0}, Case{8, "name", 0},
                          Case{9, "name", 0x11223344}, Case{12, "name", 0x11223344}}) {
        std::istringstream cut(whole.str().substr(0, c.length));
        FileInfo info;
        info.Read(cut);
        EXPECT_TRUE(cut.fail()) << c.length;
        EXPECT_EQ(info.mPath, c.path) << c.length;
        EXPECT_EQ(info.mOffset, c.offset) << c.length;
        EXPECT_EQ(info.mSize, 0u) << c.length;
    }
}

TEST(FileInfo, OrderIsByteWiseOnThePathAlone)
{
    std::set<FileInfo> sorted;
    for (const char* path : {"b", "ab", "a", "z", "\xC3\xA9", "B", "abc", "abd", "\x80"})
        sorted.insert(FileInfo{path, 0, 0});
    std::vector<std::string> order;
    for (const auto& info : sorted)
        order.push_back(info.mPath);
    EXPECT_EQ(order, (std::vector<std::string>{"B", "a", "ab", "abc", "abd", "b", "z", "\x80", "\xC3\xA9"}));

    const FileInfo one{"same", 1, 1}, other{"same", 2, 2};
    EXPECT_FALSE(one < other);
    EXPECT_FALSE(other < one);
}

TEST(FileInfo, EqualityIsExact)
{
    const FileInfo info{"Contents/Info.plist", 0, 0};
    EXPECT_TRUE(info == std::string("Contents/Info.plist"));
    for (const char* other : {"contents/Info.plist", "Contents/Info.plist/", "Contents//Info.plist", "Contents/Info.plis", ""})
        EXPECT_FALSE(info == std::string(other)) << other;
}
