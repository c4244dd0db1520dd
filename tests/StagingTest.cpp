#include "Staging.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

using namespace ZurTest;

namespace {

class StagingTest : public ::testing::Test {
protected:
    void ExpectPrivateAndEmpty() const
    {
        struct stat status {};
        ASSERT_EQ(lstat(mStaging.c_str(), &status), 0);
        EXPECT_TRUE(S_ISDIR(status.st_mode));
        EXPECT_EQ(status.st_mode & 07777, 0700u);
        EXPECT_EQ(status.st_uid, geteuid());
        EXPECT_TRUE(fs::is_empty(mStaging));
    }

    TempDir mDir;
    fs::path mStaging = mDir.Path() / "Example Temporary";
    std::string mStagingDir = mStaging.string() + "/";
};

} // namespace

TEST_F(StagingTest, IsMadeAfreshAndPrivateWhateverTheUmask)
{
    const mode_t saved = umask(0);
    ResetStaging(mStagingDir);
    umask(saved);
    ExpectPrivateAndEmpty();

    // What an earlier run left, or another user planted, is removed without following links.
    fs::create_directories(mDir.Path() / "outside");
    WriteFile(mDir.Path() / "outside" / "keep", "keep");
    fs::create_directory_symlink(mDir.Path() / "outside", mStaging / "Example.vpa");
    fs::create_symlink(mDir.Path() / "outside" / "keep", mStaging / "Example.pak");
    fs::permissions(mStaging, fs::perms(0777));
    if (geteuid() == 0) {
        ASSERT_EQ(chown(mStaging.c_str(), NobodyUid(), NobodyGid()), 0);
    }
    ResetStaging(mStagingDir);
    ExpectPrivateAndEmpty();
    EXPECT_EQ(Tree(mDir.Path() / "outside"), (std::map<std::string, std::string>{{"keep", "keep"}}));

    RemoveStaging(mStagingDir);
    EXPECT_FALSE(fs::exists(fs::symlink_status(mStaging)));
}

TEST_F(StagingTest, AFileAtThePathIsKeptAndRefused)
{
    WriteFile(mStaging, "a file of the user's");
    try {
        ResetStaging(mStagingDir);
        ADD_FAILURE() << "a file at the staging path was accepted";
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "Not a directory");
    }
    EXPECT_EQ(ReadFile(mStaging), "a file of the user's");
}
