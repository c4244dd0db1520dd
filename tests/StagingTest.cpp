#include "installer/Staging.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace ZurTest;
using Zur::Vorn::Installer::StagingFolder;

namespace {

class StagingTest : public ::testing::Test {
protected:
    static void ExpectPrivateAndEmpty(const fs::path& folder)
    {
        struct stat status {};
        ASSERT_EQ(lstat(folder.c_str(), &status), 0) << folder;
        EXPECT_TRUE(S_ISDIR(status.st_mode));
        EXPECT_EQ(status.st_mode & 07777u, 0700u);
        EXPECT_EQ(status.st_uid, geteuid());
        EXPECT_TRUE(fs::is_empty(folder));
    }

    // Plants a folder at the staging name holding links to the outside.
    void PlantLinks() const
    {
        fs::create_directories(mDir.Path() / "outside");
        WriteFile(mDir.Path() / "outside" / "keep", "keep");
        fs::create_directory(mStaging);
        fs::create_directory_symlink(mDir.Path() / "outside", mStaging / "Example.vpa");
        fs::create_symlink(mDir.Path() / "outside" / "keep", mStaging / "Example.pak");
        fs::permissions(mStaging, fs::perms(0777));
    }

    std::map<std::string, std::string> Outside() const { return Tree(mDir.Path() / "outside"); }

    static StagingFolder::Keep KeepNothing()
    {
        return [](int, const std::string&, const std::string&) { return false; };
    }

    TempDir mDir;
    fs::path mStaging = mDir.Path() / "Example Temporary";
    std::string mStagingDir = mStaging.string() + "/";
    const std::map<std::string, std::string> mKeep = {{"keep", "keep"}};
};

} // namespace

TEST_F(StagingTest, ALeftoverOfThisUserIsMadeAfreshAndPrivateWhateverTheUmask)
{
    PlantLinks();
    MarkAsStaging(mStaging);
    const mode_t saved = umask(0);
    {
        StagingFolder staging(mStagingDir, KeepNothing());
        umask(saved);
        EXPECT_EQ(staging.Dir(), mStagingDir);
        ExpectPrivateAndEmpty(mStaging);
        EXPECT_EQ(Outside(), mKeep);

        WriteFile(mStaging / "file", "x");
        fs::create_directories(mStaging / "a" / "b");
        EXPECT_EQ(staging.Remove(1), 0);
    }
    umask(saved);
    EXPECT_FALSE(fs::exists(fs::symlink_status(mStaging)));
    EXPECT_EQ(Outside(), mKeep);
}

// Another user's folder, a file or a FIFO at the name is never entered or removed: the run
// works in a folder of a unique name beside it.
TEST_F(StagingTest, WhatIsNotThisUsersStaysAndAUniqueFolderIsMadeBesideIt)
{
    const std::vector<std::pair<const char*, std::function<void()>>> cases = {
        {"a file", [&] { WriteFile(mStaging, "a file of the user's"); }},
        {"a FIFO", [&] { ASSERT_EQ(mkfifo(mStaging.c_str(), 0666), 0); }},
        {"a link to a folder",
         [&] { fs::create_directory_symlink(mDir.Path() / "outside", mStaging); }},
        {"another user's folder with links",
         [&] {
             PlantLinks();
             ASSERT_EQ(lchown((mStaging / "Example.pak").c_str(), NobodyUid(), NobodyGid()), 0);
             ASSERT_EQ(chown(mStaging.c_str(), NobodyUid(), NobodyGid()), 0);
         }},
    };
    ZUR_SKIP_UNLESS_ROOT("planting another user's folder");
    for (const auto& [what, plant] : cases) {
        SCOPED_TRACE(what);
        fs::remove_all(mStaging);
        fs::remove_all(mDir.Path() / "outside");
        fs::create_directories(mDir.Path() / "outside");
        WriteFile(mDir.Path() / "outside" / "keep", "keep");
        plant();
        struct stat planted {};
        ASSERT_EQ(lstat(mStaging.c_str(), &planted), 0);
        std::string unique;
        {
            StagingFolder staging(mStagingDir, KeepNothing());
            unique = staging.Dir();
            ASSERT_EQ(unique.compare(0, mStaging.string().size() + 1, mStaging.string() + "."), 0)
                << unique;
            EXPECT_EQ(unique.size(), mStagingDir.size() + 7);
            ExpectPrivateAndEmpty(unique);
            EXPECT_EQ(staging.Remove(1), 0);
        }
        EXPECT_FALSE(fs::exists(fs::symlink_status(unique)));
        struct stat standing {};
        ASSERT_EQ(lstat(mStaging.c_str(), &standing), 0);
        EXPECT_EQ(standing.st_ino, planted.st_ino);
        EXPECT_EQ(standing.st_mode, planted.st_mode);
        if (S_ISDIR(planted.st_mode)) {
            EXPECT_EQ(fs::directory_iterator(mStaging)->path().filename().string().substr(0, 8),
                      "Example.");
        }
        EXPECT_EQ(Outside(), mKeep);
    }
}

// What a leftover must keep survives its reset, and the run stages beside it.
TEST_F(StagingTest, EntriesALeftoverMustKeepSurviveItsReset)
{
    fs::create_directories(mStaging / "Example.vst");
    fs::create_directories(mStaging / "previous.vst-0");
    WriteFile(mStaging / "previous.vst-0" / "file", "earlier");
    MarkAsStaging(mStaging);
    const auto keep = [](int, const std::string&, const std::string& name) {
        return name == "previous.vst-0";
    };
    StagingFolder staging(mStagingDir, keep);
    EXPECT_NE(staging.Dir(), mStagingDir);
    EXPECT_EQ(Tree(mStaging),
              (std::map<std::string, std::string>{{"previous.vst-0", "<dir>"},
                                                  {"previous.vst-0/file", "earlier"}}));
    EXPECT_EQ(staging.Remove(1), 0);
    EXPECT_TRUE(fs::exists(mStaging / "previous.vst-0" / "file"));
}

// Only a folder this tool made and that nobody else could have changed is a leftover: a folder
// of this user's at the name without the mark (another folder of theirs, renamed there by
// someone who may write the folder it stands in), or marked but open to others, is left whole,
// and the run stages beside it.
TEST_F(StagingTest, AFolderThisToolDidNotMakeOrOthersMayChangeIsLeftWhole)
{
    const std::vector<std::pair<const char*, std::function<void()>>> cases = {
        {"not marked", [&] { fs::permissions(mStaging, fs::perms(0700)); }},
        {"marked, then opened to others",
         [&] {
             MarkAsStaging(mStaging);
             fs::permissions(mStaging, fs::perms(0777));
         }},
#if defined(__linux__)
        {"marked, with an access list granting another user",
         [&] {
             MarkAsStaging(mStaging);
             GrantWriteByAccessList(mStaging, NobodyUid());
         }},
#endif
    };
    for (const auto& [what, plant] : cases) {
        SCOPED_TRACE(what);
        fs::create_directories(mStaging / "Example.vpa" / "Contents");
        WriteFile(mStaging / "Example.vpa" / "Contents" / "Root's", "root's");
        plant();
        const std::map<std::string, std::string> before = Tree(mStaging);
        {
            StagingFolder staging(mStagingDir, KeepNothing());
            EXPECT_NE(staging.Dir(), mStagingDir);
            ExpectPrivateAndEmpty(staging.Dir());
            EXPECT_EQ(staging.Remove(1), 0);
        }
        EXPECT_EQ(Tree(mStaging), before);
        fs::remove_all(mStaging);
    }
}

// Renamed away, or replaced by another folder, the staging folder is still the one worked in,
// and what stands at its name at the end is not removed.
TEST_F(StagingTest, WorkGoesOnInTheFolderWhereverItIsMoved)
{
    StagingFolder staging(mStagingDir, KeepNothing());
    fs::rename(mStaging, mDir.Path() / "moved");
    fs::create_directories(mStaging / "planted");
    const int file = openat(staging.Fd(), "item", O_WRONLY | O_CREAT | O_EXCL, 0600);
    ASSERT_GE(file, 0);
    close(file);
    EXPECT_TRUE(fs::exists(mDir.Path() / "moved" / "item"));
    EXPECT_EQ(staging.Remove(4), 0);
    EXPECT_TRUE(fs::is_empty(mDir.Path() / "moved"));
    EXPECT_TRUE(fs::exists(mStaging / "planted"));
}

// Another run of this user's working in the folder holds its lock: the folder is no leftover,
// and is neither emptied nor removed.
TEST_F(StagingTest, AFolderAnotherRunIsWorkingInIsLeftToIt)
{
    fs::create_directory(mStaging);
    MarkAsStaging(mStaging);
    WriteFile(mStaging / "Example.pak", "the other run's");
    const int other = open(mStaging.c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(other, 0);
    ASSERT_EQ(flock(other, LOCK_EX), 0);
    {
        StagingFolder staging(mStagingDir, KeepNothing());
        EXPECT_NE(staging.Dir(), mStagingDir);
        ExpectPrivateAndEmpty(staging.Dir());
        EXPECT_EQ(staging.Remove(1), 0);
    }
    close(other);
    EXPECT_EQ(ReadFile(mStaging / "Example.pak"), "the other run's");
    // Once that run is over, its folder is a leftover like any other.
    StagingFolder staging(mStagingDir, KeepNothing());
    EXPECT_EQ(staging.Dir(), mStagingDir);
    ExpectPrivateAndEmpty(mStaging);
}
