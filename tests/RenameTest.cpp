// The renames plain rename cannot make, by each system's own call, and the one rule for a call
// the system or file system lacks, by which every caller takes its other way.
#include "Fs/Rename.h"
#include "Fs/Unsupported.h"

#include "FsSupport.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>

using namespace Zur::Vorn::Fs;
using namespace ZurTest;

namespace {

class RenameTest : public ::testing::Test {
protected:
    int Folder() const { return mFolder; }
    void SetUp() override
    {
        mFolder = open(mDir.Path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ASSERT_GE(mFolder, 0);
    }
    void TearDown() override { close(mFolder); }

    TempDir mDir;
    int mFolder = -1;
};

} // namespace

// A file and a folder trade names in one step; a link is exchanged itself, never followed.
TEST_F(RenameTest, ExchangeSwapsTheTwoNames)
{
    WriteFile(mDir.Path() / "file", "file");
    fs::create_directories(mDir.Path() / "folder" / "inside");
    fs::create_symlink("folder", mDir.Path() / "link");
    ASSERT_EQ(Exchange(Folder(), "file", Folder(), "folder"), 0);
    EXPECT_EQ(ReadFile(mDir.Path() / "folder"), "file");
    EXPECT_TRUE(fs::is_directory(mDir.Path() / "file" / "inside"));
    ASSERT_EQ(Exchange(Folder(), "link", Folder(), "folder"), 0);
    EXPECT_EQ(fs::read_symlink(mDir.Path() / "folder"), "folder");
    EXPECT_EQ(ReadFile(mDir.Path() / "link"), "file");
    EXPECT_EQ(Exchange(Folder(), "file", Folder(), "missing"), ENOENT);
    EXPECT_TRUE(fs::is_directory(mDir.Path() / "file" / "inside"));
}

// A name where nothing stands is taken; whatever stands there (a file, a folder, even a
// dangling link) makes the rename fail with EEXIST and stays, as does what was to be moved.
TEST_F(RenameTest, RenameNoReplaceNeverReplacesWhatStandsThere)
{
    WriteFile(mDir.Path() / "new", "new");
    ASSERT_EQ(RenameNoReplace(Folder(), "new", Folder(), "placed"), 0);
    EXPECT_EQ(ReadFile(mDir.Path() / "placed"), "new");
    EXPECT_FALSE(fs::exists(mDir.Path() / "new"));
    WriteFile(mDir.Path() / "file", "earlier");
    fs::create_directories(mDir.Path() / "empty");
    fs::create_symlink("nowhere", mDir.Path() / "dangling");
    for (const char* standing : {"file", "empty", "dangling"}) {
        SCOPED_TRACE(standing);
        EXPECT_EQ(RenameNoReplace(Folder(), "placed", Folder(), standing), EEXIST);
        EXPECT_EQ(ReadFile(mDir.Path() / "placed"), "new");
    }
    EXPECT_EQ(ReadFile(mDir.Path() / "file"), "earlier");
    EXPECT_TRUE(fs::is_empty(mDir.Path() / "empty"));
    EXPECT_EQ(fs::read_symlink(mDir.Path() / "dangling"), "nowhere");
}

// What says the system lacks the call, and what is this call's own failure, which no other
// way would mend: a cross-device rename, a name taken or missing, a permission, the disk.
TEST(NotSupportedHere, OnlyWhatSaysTheCallIsLackingTakesTheOtherWay)
{
    for (const int lacking : {EINVAL, ENOSYS, ENOTSUP, EOPNOTSUPP, ENOTTY})
        EXPECT_TRUE(NotSupportedHere(lacking)) << std::strerror(lacking);
    for (const int failed : {0, EXDEV, EEXIST, ENOTEMPTY, ENOENT, EACCES, EPERM, EIO, ENOSPC})
        EXPECT_FALSE(NotSupportedHere(failed)) << std::strerror(failed);
}
