/*
 * Builds small archives byte by byte in a temporary folder, opens them with a Manager and checks
 * what it lists and serves. Well-formed archives come from MakeArchive, which places the data
 * itself; damaged or odd ones come from MakeRawArchive, whose records carry offsets that the test
 * sets from TableEnd. GetFile hands out one stream shared by the entries, so a test reads an entry
 * before asking for the next and clears the stream after a short read. The last tests compare Find
 * and Window with GetFile, and check how a window is cut at the archive's end.
 */
#include "Pak/Manager.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

using namespace Zur::Vorn::Fs;
using namespace Zur::Vorn::Pak;
using namespace ZurTest;

namespace {

class ManagerTest : public ::testing::Test {
protected:
    // The counter gives each archive a file name of its own, so a test can put several without one
    // overwriting another.
    std::string Put(const std::string& bytes)
    {
        const fs::path path = mDir.Path() / ("archive" + std::to_string(mCount++));
        WriteFile(path, bytes);
        return path.string();
    }

    static std::vector<std::string> Paths(const Manager& manager)
    {
        std::vector<std::string> paths;
        manager.GetFilePaths(paths);
        return paths;
    }

    // Returns the bytes the stream really gave, so an entry cut short by the end of the file comes
    // back shorter than its recorded size. A path that isn't found gives "<absent>", which stays
    // distinct from the empty string of an empty entry.
    static std::string Entry(Manager& manager, const std::string& path)
    {
        std::istream* stream = nullptr;
        unsigned int size = 0;
        if (!manager.GetFile(path, stream, size))
            return "<absent>";
        std::string bytes(size, '\0');
        stream->read(bytes.data(), std::streamsize(size));
        bytes.resize(std::size_t(stream->gcount()));
        // A short read leaves the shared stream failed, and GetFile doesn't reset that; without
        // this the next entry would read as empty.
        stream->clear();
        return bytes;
    }

    TempDir mDir;
    int mCount = 0;
};

} // namespace

TEST_F(ManagerTest, RejectedFilesHoldNoEntries)
{
    const std::string good = MakeArchive({{"a", "x"}});
    struct Case {
        const char* what;
        std::string path;
    };
    const std::vector<Case> cases = {
        {"missing file", (mDir.Path() / "missing").string()},
        {"directory", mDir.Path().string()},
        {"empty file", Put("")},
        {"foreign signature", Put("ZURPAX" + good.substr(6))},
        {"version 2", Put(MakeArchive({{"a", "x"}}, 2))},
        {"version 0", Put(MakeArchive({{"a", "x"}}, 0))},
        {"header cut inside the signature", Put(good.substr(0, 4))},
        {"header cut inside the count", Put(good.substr(0, 12))},
    };
    for (const Case& c : cases) {
        Manager manager(c.path);
        EXPECT_FALSE(manager.IsValid()) << c.what;
        // The values set beforehand show that a rejected archive leaves the caller's list, stream
        // pointer and size untouched.
        std::vector<std::string> paths = {"kept"};
        manager.GetFilePaths(paths);
        EXPECT_EQ(paths, std::vector<std::string>{"kept"}) << c.what;
        std::istream* stream = nullptr;
        unsigned int size = 77;
        EXPECT_FALSE(manager.GetFile("a", stream, size)) << c.what;
        EXPECT_EQ(stream, nullptr) << c.what;
        EXPECT_EQ(size, 77u) << c.what;
    }
}

TEST_F(ManagerTest, EmptyArchiveIsValid)
{
    const std::string bytes = MakeArchive({});
    // The header alone takes 14 bytes; the offsets worked out in later tests start from that.
    ASSERT_EQ(bytes.size(), 14u);
    Manager manager(Put(bytes));
    EXPECT_TRUE(manager.IsValid());
    EXPECT_TRUE(Paths(manager).empty());
}

TEST_F(ManagerTest, ServesEachEntryThroughItsOwnStream)
{
    const std::string big = PatternBytes(100000);
    Manager manager(Put(MakeArchive({{"b", "bee"}, {"ab", big}, {"a", ""}})));
    ASSERT_TRUE(manager.IsValid());
    // Paths come back sorted, not in the order of the table, which here is b, ab, a.
    EXPECT_EQ(Paths(manager), (std::vector<std::string>{"a", "ab", "b"}));
    EXPECT_EQ(Entry(manager, "b"), "bee");
    EXPECT_EQ(Entry(manager, "ab"), big);
    EXPECT_EQ(Entry(manager, "a"), "");
    // Reading "b" a second time, after other entries, shows that GetFile sets the stream's
    // position on each call.
    EXPECT_EQ(Entry(manager, "b"), "bee");

    std::istream* first = nullptr;
    std::istream* second = nullptr;
    unsigned int size = 0;
    ASSERT_TRUE(manager.GetFile("b", first, size));
    ASSERT_TRUE(manager.GetFile("ab", second, size));
    // Both calls give the same stream, so the second moves it away from "b": an entry must be read
    // before the next one is asked for.
    EXPECT_EQ(first, second);
    EXPECT_EQ(size, big.size());
}

TEST_F(ManagerTest, LookupIsExact)
{
    Manager manager(Put(MakeArchive({{"Example.vpa.pak", "x"}})));
    for (const char* path : {"example.vpa.pak", "Example.vpa.pak/", "Example.vpa", ""})
        EXPECT_EQ(Entry(manager, path), "<absent>") << path;
}

TEST_F(ManagerTest, FirstRecordOfAPathWins)
{
    Manager manager(Put(MakeArchive({{"twice", "first"}, {"other", "o"}, {"twice", "second"}})));
    // A repeated path is listed once.
    EXPECT_EQ(Paths(manager), (std::vector<std::string>{"other", "twice"}));
    EXPECT_EQ(Entry(manager, "twice"), "first");
}

TEST_F(ManagerTest, GetFilePathsAppends)
{
    Manager manager(Put(MakeArchive({{"z", ""}, {"y", ""}})));
    std::vector<std::string> paths = {"one", "two"};
    manager.GetFilePaths(paths);
    EXPECT_EQ(paths, (std::vector<std::string>{"one", "two", "y", "z"}));
}

TEST_F(ManagerTest, DamagedTableKeepsTheRecordsReadInFull)
{
    const std::string whole = MakeArchive({{"aa", "first"}, {"bb", "second"}, {"cc", "third"}});
    // Cut inside the third record's numbers: two records read in full, and their data is gone
    // with the cut, so the records stay listed while the data is not served.
    const std::uint32_t thirdRecordEnd = 14 + 11 * 3;
    {
        // A record with a two-letter path takes 11 bytes, so the third ends at 14 + 33 = 47;
        // keeping 45 bytes cuts the last two off its numbers.
        Manager manager(Put(whole.substr(0, thirdRecordEnd - 2)));
        EXPECT_TRUE(manager.IsValid());
        EXPECT_EQ(Paths(manager), (std::vector<std::string>{"aa", "bb"}));
    }
    // A count larger than the table: every record there is served at once, and the data is
    // still in place because the records point past the table.
    {
        std::vector<FileInfo> records = {{"aa", 0, 5}, {"bb", 0, 6}};
        // Offsets count from the start of the archive: the table ends at 14 + 22 = 36, so "first"
        // lies at 36 and "second" at 41.
        const std::uint32_t end = TableEnd(records);
        records[0].mOffset = end;
        records[1].mOffset = end + 5;
        // No bytes after the data: the third record reads nothing.
        Manager manager(Put(MakeRawArchive(0xFFFFFFFFu, records, "firstsecond")));
        EXPECT_TRUE(manager.IsValid());
        EXPECT_EQ(Paths(manager), (std::vector<std::string>{"aa", "bb"}));
        EXPECT_EQ(Entry(manager, "aa"), "first");
        EXPECT_EQ(Entry(manager, "bb"), "second");
    }
    // An empty path ends the table there.
    {
        std::vector<FileInfo> records = {{"aa", 0, 0}, {"", 0, 0}, {"cc", 0, 0}};
        Manager manager(Put(MakeRawArchive(3, records, "")));
        EXPECT_TRUE(manager.IsValid());
        // "cc" is left out although its record is complete, since reading stops at the empty path
        // before it.
        EXPECT_EQ(Paths(manager), std::vector<std::string>{"aa"});
    }
}

TEST_F(ManagerTest, ReadPastTheEndNeedsClearBeforeTheNextEntry)
{
    std::vector<FileInfo> records = {{"ok", 0, 2}, {"long", 0, 1000}};
    const std::uint32_t end = TableEnd(records);
    // Both entries start at the same byte, but "long" claims 1000 bytes where the file has 2 left.
    records[0].mOffset = end;
    records[1].mOffset = end;
    Manager manager(Put(MakeRawArchive(2, records, "ok")));

    std::istream* stream = nullptr;
    unsigned int size = 0;
    ASSERT_TRUE(manager.GetFile("long", stream, size));
    std::string bytes(size, '\0');
    stream->read(bytes.data(), size);
    EXPECT_EQ(stream->gcount(), 2);
    EXPECT_TRUE(stream->fail());

    // GetFile finds the entry and returns true even while the stream is still failed, so its
    // result alone doesn't show that the stream can be read.
    ASSERT_TRUE(manager.GetFile("ok", stream, size));
    EXPECT_TRUE(stream->fail());
    stream->clear();
    // Asked for again after the clear, because a seek on a failed stream doesn't move it.
    ASSERT_TRUE(manager.GetFile("ok", stream, size));
    char two[2] = {};
    stream->read(two, 2);
    EXPECT_TRUE(stream->good());
    EXPECT_EQ(std::string(two, 2), "ok");
}

TEST_F(ManagerTest, OffsetsAboveTwoGigabytesAreNotNegative)
{
    // As a signed 32-bit number 0x80000010 would be -2147483632 instead of 2147483664. No data is
    // needed there, as GetFile succeeds for an offset past the end of the file.
    Manager manager(Put(MakeRawArchive(1, {{"far", 0x80000010u, 4}}, "")));
    std::istream* stream = nullptr;
    unsigned int size = 0;
    ASSERT_TRUE(manager.GetFile("far", stream, size));
    EXPECT_EQ(std::streamoff(stream->tellg()), std::streamoff(0x80000010u));
}

TEST_F(ManagerTest, FindGivesTheEntryThatGetFileServes)
{
    Manager manager(
        Put(MakeArchive({{"b", "bee"}, {"twice", "first"}, {"a", ""}, {"twice", "second"}})));
    for (const char* path : {"a", "b", "twice"}) {
        const FileInfo* const entry = manager.Find(path);
        ASSERT_NE(entry, nullptr) << path;
        EXPECT_EQ(entry->mPath, path);
        std::istream* stream = nullptr;
        unsigned int size = 0;
        ASSERT_TRUE(manager.GetFile(path, stream, size)) << path;
        EXPECT_EQ(entry->mSize, size) << path;
        EXPECT_EQ(std::streamoff(stream->tellg()), std::streamoff(entry->mOffset)) << path;
        EXPECT_EQ(manager.Window(*entry).mBase, entry->mOffset) << path;
        EXPECT_EQ(manager.Window(*entry).mLength, entry->mSize) << path;
    }
    // The size tells the two records apart: "first" has 5 bytes, "second" has 6.
    EXPECT_EQ(manager.Find("twice")->mSize, 5u);
    for (const char* path : {"A", "b/", "", "twic"})
        EXPECT_EQ(manager.Find(path), nullptr) << path;
}

TEST_F(ManagerTest, AnEntryPastItsArchiveWindowHasAWindowCutShort)
{
    // The archive fills the first bytes of the file; what follows is not its own.
    std::vector<FileInfo> records = {{"inside", 0, 2}, {"across", 0, 6}, {"beyond", 0, 3}};
    const std::uint32_t end = TableEnd(records);
    records[0].mOffset = end;
    records[1].mOffset = end + 2;
    records[2].mOffset = end + 100;
    const std::string archive = MakeRawArchive(3, records, "okfour");
    const std::string path = Put(archive + "trailing bytes of another archive");
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    {
        // The window ends with the archive, though the file goes on. Six data bytes follow the
        // table, so "across", starting at the third, keeps 4 of its 6, and "beyond" keeps none.
        // Without that limit "across" would take its last two bytes from the trailing text.
        Manager manager(FileWindow{fd, 0, archive.size()});
        ASSERT_TRUE(manager.IsValid());
        struct Case {
            const char* mPath;
            std::uint64_t mLength;
        };
        for (const Case& c : {Case{"inside", 2}, Case{"across", 4}, Case{"beyond", 0}}) {
            const FileInfo* const entry = manager.Find(c.mPath);
            ASSERT_NE(entry, nullptr) << c.mPath;
            const FileWindow window = manager.Window(*entry);
            EXPECT_EQ(window.mFd, fd) << c.mPath;
            // Only the length is cut: the base stays at the recorded offset, even for "beyond",
            // which starts outside the archive.
            EXPECT_EQ(window.mBase, entry->mOffset) << c.mPath;
            EXPECT_EQ(window.mLength, c.mLength) << c.mPath;
        }
    }
    // Closed after the inner scope, so the Manager reading through the descriptor is already gone.
    close(fd);
}
