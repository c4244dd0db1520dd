#include "installer/ExtractFile.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

using namespace ZurTest;
using Zur::Vorn::Installer::ExtractFile;

namespace {

class ExtractFileTest : public ::testing::Test {
protected:
    Zur::Vorn::Pak::Manager& Open(const std::string& bytes)
    {
        WriteFile(mDir.Path() / "archive", bytes);
        // Replaces the previous Manager, so a reference from an earlier Open is no longer valid.
        mManager = std::make_unique<Zur::Vorn::Pak::Manager>((mDir.Path() / "archive").string());
        return *mManager;
    }

    std::string Target(const char* name = "target") const { return (mDir.Path() / name).string(); }

    // Extracts into the test's folder, reached through its descriptor as the run reaches staging.
    bool Extract(Zur::Vorn::Pak::Manager& manager, const std::string& entry,
                 const char* name = "target")
    {
        const int folder = open(mDir.Path().c_str(), O_RDONLY | O_DIRECTORY);
        const bool extracted = ExtractFile(manager, entry, folder, name).Succeeded();
        close(folder);
        return extracted;
    }

    TempDir mDir;
    // Declared after mDir and so destroyed before it, while the archive's folder still exists.
    std::unique_ptr<Zur::Vorn::Pak::Manager> mManager;
};

} // namespace

TEST_F(ExtractFileTest, CopiesEverySizeExactly)
{
    std::vector<TestEntry> entries;
    // 1024 is tested with both its neighbours; 300001 is 292 times 1024 and a remainder of 993.
    for (std::size_t size : {0, 1, 1023, 1024, 1025, 2048, 300001})
        entries.push_back({std::to_string(size), PatternBytes(size, unsigned(size))});
    auto& manager = Open(MakeArchive(entries));
    // In reverse order: each entry is read at its own offset, whatever the call before read.
    for (auto entry = entries.rbegin(); entry != entries.rend(); ++entry) {
        ASSERT_TRUE(Extract(manager, entry->mPath)) << entry->mPath;
        EXPECT_EQ(ReadFile(Target()), entry->mData) << entry->mPath;
    }
}

TEST_F(ExtractFileTest, ReplacesWhateverStandsAtTheTarget)
{
    auto& manager = Open(MakeArchive({{"entry", "new"}}));
    WriteFile(Target(), "a much longer file that was there before");
    ASSERT_TRUE(Extract(manager, "entry"));
    EXPECT_EQ(ReadFile(Target()), "new");

    fs::remove(Target());
    fs::create_directories(fs::path(Target()) / "deep" / "er");
    WriteFile(fs::path(Target()) / "deep" / "er" / "file", "x");
    ASSERT_TRUE(Extract(manager, "entry"));
    EXPECT_EQ(ReadFile(Target()), "new");

    // A link is replaced, never written through, whether or not it leads anywhere.
    WriteFile(Target("elsewhere"), "keep");
    for (const char* leadsTo : {"elsewhere", "missing"}) {
        // Clears the file or link of the previous step, since a link cannot be created over an
        // existing name.
        fs::remove(Target());
        fs::create_symlink(Target(leadsTo), Target());
        ASSERT_TRUE(Extract(manager, "entry")) << leadsTo;
        EXPECT_FALSE(fs::is_symlink(fs::symlink_status(Target()))) << leadsTo;
        EXPECT_EQ(ReadFile(Target()), "new") << leadsTo;
    }
    // Writing through the links would have changed this file to "new" and created the missing one.
    EXPECT_EQ(ReadFile(Target("elsewhere")), "keep");
    EXPECT_FALSE(fs::exists(Target("missing")));
}

TEST_F(ExtractFileTest, AnAbsentEntryTouchesNothing)
{
    auto& manager = Open(MakeArchive({{"entry", "new"}}));
    WriteFile(Target(), "old");
    // Names are matched by case, and the lookup fails before the old target is touched.
    EXPECT_FALSE(Extract(manager, "Entry"));
    EXPECT_EQ(ReadFile(Target()), "old");
}

TEST_F(ExtractFileTest, ATargetThatCannotBeWrittenFails)
{
    auto& manager = Open(MakeArchive({{"entry", "new"}}));
    // The parent folder is not created on the way.
    EXPECT_FALSE(Extract(manager, "entry", "missing/target"));
    EXPECT_FALSE(fs::exists(mDir.Path() / "missing"));
}

TEST_F(ExtractFileTest, AnEntryCutShortLeavesNoFileAndTheNextEntryIsServed)
{
    std::vector<Zur::Vorn::Pak::FileInfo> records = {{"short", 0, 5000}, {"whole", 0, 5}};
    const std::uint32_t end = TableEnd(records);
    // Both entries start at the same byte. Only 19 bytes of data follow the table, far fewer than
    // the 5000 "short" claims but enough for the 5 of "whole".
    records[0].mOffset = end;
    records[1].mOffset = end;
    auto& manager = Open(MakeRawArchive(2, records, "whole and then some"));
    WriteFile(Target(), "old");
    EXPECT_FALSE(Extract(manager, "short"));
    // Unlike with an absent entry, the old file is gone too: the target was already being replaced
    // when the data ran out.
    EXPECT_FALSE(fs::exists(Target()));
    ASSERT_TRUE(Extract(manager, "whole"));
    EXPECT_EQ(ReadFile(Target()), "whole");
}
