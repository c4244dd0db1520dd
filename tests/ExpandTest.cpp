#include "Pak/Expand.h"

#include "Fs/ErrorText.h"
#include "Fs/RemoveTree.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <sys/resource.h>

#if defined(__linux__)
#include <sys/inotify.h>
#endif

#include <algorithm>
#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <climits>
#include <csignal>
#include <functional>
#include <unistd.h>

using namespace Zur::Vorn::Fs;
using namespace Zur::Vorn::Pak;
using namespace ZurTest;

namespace {

using TreeMap = std::map<std::string, std::string>;

// Keeps the report's order and drops the reasons, so a test can compare the paths with a plain
// list.
std::vector<std::string> UnwrittenPaths(const ExpandReport& report)
{
    std::vector<std::string> paths;
    for (const auto& unwritten : report.mUnwritten)
        paths.push_back(unwritten.mPath);
    return paths;
}

class ExpandTest : public ::testing::Test {
protected:
    // Expands the bytes into out/Item and returns the result.
    bool Run(const std::string& bytes, ExpandReport* report = nullptr)
    {
        // Written anew on each call, so one test can run several archives through the same path.
        WriteFile(mArchive, bytes);
        const ExpandReport result = Expand(mArchive.string(), mDest.string());
        // Copied out before the return, so a failed run can be examined too.
        if (report)
            *report = result;
        return result.Complete();
    }

    // Walks the parent of the destination, so Item itself is listed and anything written beside it
    // would show up as well. The archive lies outside this folder and is not listed.
    TreeMap Result() const { return Tree(mDir.Path() / "out"); }

    // Must stay the first member: the two paths below are initialised from it, in declaration
    // order.
    TempDir mDir;
    fs::path mArchive = mDir.Path() / "item.pak";
    // Neither Item nor its parent exists at the start; a test that needs them there creates them
    // itself.
    fs::path mDest = mDir.Path() / "out" / "Item";
};

} // namespace

TEST_F(ExpandTest, WritesEveryEntryAtThePathItsNameSpells)
{
    struct Case {
        const char* what;
        std::vector<TestEntry> entries;
        TreeMap tree;
    };
    const std::vector<Case> cases = {
        {"nested names",
         {{"Contents/Info.plist", "plist"}, {"Contents/MacOS/Example", "binary"}, {"top", "t"}},
         {{"Item", "<dir>"},
          {"Item/Contents", "<dir>"},
          {"Item/Contents/Info.plist", "plist"},
          {"Item/Contents/MacOS", "<dir>"},
          {"Item/Contents/MacOS/Example", "binary"},
          {"Item/top", "t"}}},
        {"a leading slash stays below the destination",
         {{"/abs", "a"}},
         {{"Item", "<dir>"}, {"Item/abs", "a"}}},
        {"a trailing slash makes a directory",
         {{"Empty/", ""}, {"Deep/er/", ""}},
         {{"Item", "<dir>"},
          {"Item/Empty", "<dir>"},
          {"Item/Deep", "<dir>"},
          {"Item/Deep/er", "<dir>"}}},
        {"a later record of the same name wins",
         {{"twice", "first"}, {"twice", "second"}},
         {{"Item", "<dir>"}, {"Item/twice", "second"}}},
        {"zero size", {{"empty", ""}}, {{"Item", "<dir>"}, {"Item/empty", ""}}},
        {"non-ASCII names",
         {{"R\xC3\xA9sum\xC3\xA9/\xE6\x97\xA5.txt", "u"}},
         {{"Item", "<dir>"},
          {"Item/R\xC3\xA9sum\xC3\xA9", "<dir>"},
          {"Item/R\xC3\xA9sum\xC3\xA9/\xE6\x97\xA5.txt", "u"}}},
        {"no records creates nothing", {}, {}},
    };
    for (const Case& c : cases) {
        fs::remove_all(mDir.Path() / "out");
        EXPECT_TRUE(Run(MakeArchive(c.entries))) << c.what;
        EXPECT_EQ(Result(), c.tree) << c.what;
    }
}

TEST_F(ExpandTest, ParentComponentsAreSkippedAndReported)
{
    ExpandReport report;
    EXPECT_TRUE(Run(MakeArchive({{"../escape", "x"},
                                 {"a/../../b", "x"},
                                 {"..", "x"},
                                 {"ok..", "fine"},
                                 {"after", "y"}}),
                    &report));
    EXPECT_EQ(Result(), (TreeMap{{"Item", "<dir>"}, {"Item/after", "y"}, {"Item/ok..", "fine"}}));
    EXPECT_EQ(report.mSkipped, (std::vector<std::string>{"../escape", "a/../../b", ".."}));
    EXPECT_FALSE(fs::exists(mDir.Path() / "escape"));
    EXPECT_FALSE(fs::exists(mDir.Path() / "out" / "b"));
}

TEST_F(ExpandTest, CopiesEverySizeAcrossChunkBoundaries)
{
    std::vector<TestEntry> entries;
    TreeMap tree = {{"Item", "<dir>"}};
    // Sizes one below, at and one above 4096, then 8192 and one more, show whether a full last
    // chunk or a one-byte remainder is lost. 300000 is 73 chunks of 4096 and a remainder of 992.
    for (std::size_t size : {1, 4095, 4096, 4097, 8192, 8193, 300000}) {
        const std::string name = "size" + std::to_string(size);
        entries.push_back({name, PatternBytes(size, unsigned(size))});
        tree["Item/" + name] = entries.back().mData;
    }
    EXPECT_TRUE(Run(MakeArchive(entries)));
    EXPECT_EQ(Result(), tree);
}

TEST_F(ExpandTest, DataIsFoundByOffsetWhateverItsOrder)
{
    // Records in the reverse order of their data; two entries share overlapping bytes;
    // bytes no record covers and records beyond the count are ignored.
    std::vector<FileInfo> records = {
        {"third", 0, 3}, {"overlap", 0, 4}, {"first", 0, 5}, {"beyond", 0, 1}};
    const std::uint32_t end = TableEnd(records);
    const std::string data = "firstsecondthird";
    records[0].mOffset = end + 13;
    records[1].mOffset = end + 3;
    records[2].mOffset = end;
    records[3].mOffset = end;
    EXPECT_TRUE(Run(MakeRawArchive(3, records, data)));
    EXPECT_EQ(Result(), (TreeMap{{"Item", "<dir>"},
                                 {"Item/first", "first"},
                                 {"Item/overlap", "stse"},
                                 {"Item/third", "ird"}}));
}

TEST_F(ExpandTest, AnyVersionIsExpanded)
{
    // The archive differs from those of the other tests only in the version passed here.
    EXPECT_TRUE(Run(MakeArchive({{"a", "x"}}, 2)));
    EXPECT_EQ(Result(), (TreeMap{{"Item", "<dir>"}, {"Item/a", "x"}}));
}

TEST_F(ExpandTest, WhatIsNotAnArchiveCreatesNothing)
{
    ExpandReport report;
    report = Expand((mDir.Path() / "missing").string(), mDest.string());
    EXPECT_FALSE(report.Complete());
    EXPECT_EQ(report.mDamage.mKind, Damage::Kind::NotAnArchive);
    // Replaces the first six bytes and keeps the rest, so nothing but the signature is wrong. The
    // four bytes of the next case are a correct beginning that ends before the signature does.
    EXPECT_FALSE(Run("ZURPAX" + MakeArchive({{"a", "x"}}).substr(6), &report));
    EXPECT_EQ(report.mDamage.mKind, Damage::Kind::NotAnArchive);
    EXPECT_FALSE(Run("ZURP", &report));
    EXPECT_TRUE(Result().empty());
}

TEST_F(ExpandTest, ArchiveCutShortStopsAndLeavesNoPartialFile)
{
    const std::string big = PatternBytes(10000);
    const std::string whole = MakeArchive({{"keep", "kept"}, {"Dir/cut", big}, {"later", "l"}});
    const std::size_t tableEnd = 14 + 13 + 16 + 14;
    struct Case {
        const char* what;
        std::size_t length;
        TreeMap tree;
        std::string truncatedAt;
    };
    const std::vector<Case> cases = {
        // The data lies behind the table, so a cut table loses the first entry's data too.
        {"inside the second record", 14 + 13 + 5, {{"Item", "<dir>"}}, "keep"},
        {"inside the third record", tableEnd - 3, {{"Item", "<dir>"}}, "keep"},
        {"inside the second entry's data",
         tableEnd + 4 + 5000,
         {{"Item", "<dir>"}, {"Item/keep", "kept"}, {"Item/Dir", "<dir>"}},
         "Dir/cut"},
        {"before the last byte",
         whole.size() - 1,
         {{"Item", "<dir>"}, {"Item/keep", "kept"}, {"Item/Dir", "<dir>"}, {"Item/Dir/cut", big}},
         "later"},
    };
    for (const Case& c : cases) {
        fs::remove_all(mDir.Path() / "out");
        ExpandReport report;
        EXPECT_FALSE(Run(whole.substr(0, c.length), &report)) << c.what;
        EXPECT_EQ(report.mDamage.mKind, Damage::Kind::CutShort) << c.what;
        EXPECT_EQ(report.mDamage.mEntry, c.truncatedAt) << c.what;
        EXPECT_EQ(Result(), c.tree) << c.what;
    }
}

TEST_F(ExpandTest, ACountBeyondTheTableStopsAfterTheLastRecord)
{
    std::vector<FileInfo> records = {{"one", 0, 1}, {"two", 0, 1}};
    // The two data bytes follow the table directly. They are too few for a third record, so
    // reading the table ends there despite the huge count, and the two whole records are still
    // expanded.
    records[0].mOffset = TableEnd(records);
    records[1].mOffset = TableEnd(records) + 1;
    ExpandReport report;
    EXPECT_FALSE(Run(MakeRawArchive(0xFFFFFFFFu, records, "12"), &report));
    EXPECT_EQ(report.mDamage.mKind, Damage::Kind::CutShort);
    EXPECT_EQ(Result(), (TreeMap{{"Item", "<dir>"}, {"Item/one", "1"}, {"Item/two", "2"}}));
}

TEST_F(ExpandTest, AnEntryThatCannotBeWrittenMakesItIncompleteButGoesOn)
{
    // "blocked" is a file, so "blocked/inner" cannot be created; "Sub" is a directory, so
    // the file entry "Sub" cannot be opened.
    ExpandReport report;
    EXPECT_FALSE(Run(MakeArchive({{"blocked", "b"},
                                  {"blocked/inner", "x"},
                                  {"Sub/f", "f"},
                                  {"Sub", "y"},
                                  {"last", "z"}}),
                     &report));
    EXPECT_EQ(UnwrittenPaths(report), (std::vector<std::string>{"blocked/inner", "Sub"}));
    EXPECT_EQ(Result(), (TreeMap{{"Item", "<dir>"},
                                 {"Item/blocked", "b"},
                                 {"Item/Sub", "<dir>"},
                                 {"Item/Sub/f", "f"},
                                 {"Item/last", "z"}}));
}

TEST_F(ExpandTest, AFailedWriteIsDetected)
{
    // Written before the limit is lowered, because the archive itself is larger than the limit.
    // Run would write it again, so Expand is called directly below.
    WriteFile(mArchive, MakeArchive({{"large", PatternBytes(200000)}, {"small", "s"}}));
    // By default this signal ends the process when a write passes the limit. Ignored, it lets the
    // write fail with an error that Expand can report.
    const auto previous = std::signal(SIGXFSZ, SIG_IGN);
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    rlimit limited = saved;
    // Lies between the two entries: 200000 bytes fail and one byte fits. Only the soft limit
    // changes, so it can be raised again without privileges.
    limited.rlim_cur = 100000;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
    const ExpandReport report = Expand(mArchive.string(), mDest.string());
    const bool complete = report.Complete();
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previous);
    EXPECT_FALSE(complete);
    EXPECT_EQ(UnwrittenPaths(report), std::vector<std::string>{"large"});
    EXPECT_FALSE(fs::exists(mDest / "large"));
    EXPECT_EQ(ReadFile(mDest / "small"), "s");
}

TEST_F(ExpandTest, FilesNoRecordNamesAreLeftAlone)
{
    fs::create_directories(mDest);
    WriteFile(mDest / "old", "old");
    WriteFile(mDest / "replaced", "much longer old content");
    EXPECT_TRUE(Run(MakeArchive({{"replaced", "new"}})));
    EXPECT_EQ(Result(),
              (TreeMap{{"Item", "<dir>"}, {"Item/old", "old"}, {"Item/replaced", "new"}}));
}

// The destination itself cannot be had: the report says so, with the walk's words, and the
// expansion ends there, writing nothing and leaving the file as it was.
TEST_F(ExpandTest, AFileInThePlaceOfTheDestinationEndsTheExpansionAndIsReported)
{
    fs::create_directories(mDir.Path() / "out");
    WriteFile(mDir.Path() / "out" / "Item", "a file");
    ExpandReport report;
    EXPECT_FALSE(Run(MakeArchive({{"a/b", "x"}, {"c", "y"}}), &report));
    EXPECT_EQ(report.mUnreached.mPath, mDest.string());
    EXPECT_EQ(report.mUnreached.mError, ENOTDIR);
    EXPECT_EQ(report.mUnreached.mProblem, "Not a directory");
    EXPECT_TRUE(report.mUnwritten.empty());
    EXPECT_FALSE(report.mDamage.IsDamaged());
    EXPECT_EQ(Result(), (TreeMap{{"Item", "a file"}}));
}

#if defined(__linux__)
// The archive expanded into the destination with 32 descriptors at most. A few descriptors are the
// test's own; the walk and the files must make do with the rest.
namespace {

ExpandReport ExpandWithFewDescriptors(const fs::path& archive, const fs::path& dest)
{
    rlimit saved{};
    EXPECT_EQ(getrlimit(RLIMIT_NOFILE, &saved), 0);
    rlimit limited = saved;
    limited.rlim_cur = 32;
    EXPECT_EQ(setrlimit(RLIMIT_NOFILE, &limited), 0);
    const ExpandReport report = Expand(archive.string(), dest.string());
    setrlimit(RLIMIT_NOFILE, &saved);
    return report;
}

// The tree below `top` as Tree() gives it, read one folder at a time through descriptors, each
// folder closed before the next is opened: a chain deeper than the process may hold descriptors
// open for at once is read too.
TreeMap ChainTree(const fs::path& top)
{
    TreeMap tree;
    int folder = open(top.parent_path().c_str(), O_RDONLY | O_DIRECTORY);
    std::string name = top.filename().string(), path = name;
    for (bool more = true; more && folder >= 0;) {
        const int below = openat(folder, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW);
        close(folder);
        folder = below;
        if (folder < 0)
            break;
        tree[path] = "<dir>";
        more = false;
        DIR* listing = fdopendir(dup(folder));
        for (dirent* entry; listing && (entry = readdir(listing));) {
            const std::string entryName = entry->d_name;
            if (entryName == "." || entryName == "..")
                continue;
            if (entry->d_type == DT_DIR) {
                EXPECT_FALSE(more) << path << " holds two folders";
                more = true;
                name = entryName;
            } else {
                const int file = openat(folder, entryName.c_str(), O_RDONLY | O_NOFOLLOW);
                std::string bytes(64, '\0');
                const ssize_t got = file < 0 ? -1 : read(file, bytes.data(), bytes.size());
                bytes.resize(got < 0 ? 0 : std::size_t(got));
                if (file >= 0)
                    close(file);
                tree[path + "/" + entryName] = bytes;
            }
        }
        if (listing)
            closedir(listing);
        if (more)
            path += "/" + name;
    }
    if (folder >= 0)
        close(folder);
    return tree;
}

// The openings of each folder of the chain of `depth` folders "d" below `top`, by its level from
// 1, while `work` runs.
std::vector<int> CountFolderOpenings(const fs::path& top, std::size_t depth,
                                     const std::function<void()>& work)
{
    std::vector<int> openings(depth + 1);
    const int notify = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    EXPECT_GE(notify, 0);
    std::map<int, std::size_t> levelOf;
    fs::path path = top;
    for (std::size_t level = 1; level <= depth; ++level) {
        path /= "d";
        const int watch = inotify_add_watch(notify, path.c_str(), IN_OPEN);
        EXPECT_GE(watch, 0) << level;
        levelOf[watch] = level;
    }
    work();
    alignas(inotify_event) char buffer[64 * 1024];
    for (ssize_t got; (got = read(notify, buffer, sizeof buffer)) > 0;) {
        for (ssize_t at = 0; at < got;) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
            EXPECT_EQ(event->mask & IN_Q_OVERFLOW, 0u) << "more openings than the kernel kept";
            // An opening of the watched folder itself, not of a name in it.
            if ((event->mask & IN_OPEN) && event->len == 0)
                ++openings[levelOf.at(event->wd)];
            at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
        }
    }
    close(notify);
    return openings;
}

} // namespace

// A chain as deep as the names below the destination can reach is expanded with each of its
// folders opened once, and with few descriptors: a walk down from the destination at every change
// of folder would open the top folders once per level, and holding every level open would run
// out of descriptors. Listed deepest first, as a nested archive lists a chain, each folder is
// opened at most twice: once going down, once climbing back to it by "..".
TEST_F(ExpandTest, TheDeepestChainOpensEachFolderOnceWithFewDescriptors)
{
    const std::size_t depth = (PATH_MAX - 3 - mDest.string().size()) / 2;
    std::vector<TestEntry> entries;
    TreeMap tree = {{"Item", "<dir>"}};
    std::string folder = "Item";
    for (std::size_t level = 1; level <= depth + 1; ++level) {
        folder += "/d";
        const std::string name = folder.substr(5) + "/f";
        entries.push_back({name, std::string(1, char('a' + level % 26))});
        if (level <= depth) {
            tree[folder] = "<dir>";
            tree[folder + "/f"] = entries.back().mData;
        }
    }
    for (const bool deepestFirst : {false, true}) {
        SCOPED_TRACE(deepestFirst ? "deepest first" : "shallowest first");
        ASSERT_EQ(RemoveTree(mDest.string()), 0);
        std::vector<TestEntry> listed = entries;
        if (deepestFirst)
            std::reverse(listed.begin(), listed.end());
        WriteFile(mArchive, MakeArchive(listed));
        const ExpandReport first = ExpandWithFewDescriptors(mArchive, mDest);
        ASSERT_EQ(first.mUnwritten.size(), 1u);
        EXPECT_EQ(first.mUnwritten.front().mPath, entries.back().mPath);
        EXPECT_EQ(first.mUnwritten.front().mProblem, ErrorText(ENAMETOOLONG));
        EXPECT_EQ(ChainTree(mDest), tree);
        // Again over the tree the first made, counting the openings of every folder of the chain.
        const std::vector<int> openings = CountFolderOpenings(mDest, depth, [&] {
            EXPECT_EQ(ExpandWithFewDescriptors(mArchive, mDest).mUnwritten.size(), 1u);
        });
        for (std::size_t level = 1; level <= depth; ++level)
            ASSERT_LE(openings[level], deepestFirst ? 2 : 1) << "the folder " << level << " deep";
        EXPECT_EQ(ChainTree(mDest), tree);
    }
}
#endif
