// The one safe replace, run where its steps fail without strace: what it answers for each, in
// the words Describe gives it, and that every step before the rename leaves the target as it was
// and nothing beside it.
#include "Fs/ReplaceFile.h"

#include "FsSupport.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <fcntl.h>
#include <functional>
#include <new>
#include <sys/stat.h>
#include <unistd.h>

using namespace Zur::Vorn::Fs;
using namespace ZurTest;

namespace {

using TreeMap = std::map<std::string, std::string>;

// Each test gets a fresh temporary folder holding one file, "target", with the bytes "earlier",
// and a descriptor of that folder, since ReplaceFile takes its names relative to a descriptor.
class ReplaceFileTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        WriteFile(mTarget, "earlier");
        mFolder = open(mDir.Path().c_str(), O_RDONLY | O_DIRECTORY);
        ASSERT_GE(mFolder, 0);
    }

    void TearDown() override { close(mFolder); }

    // Returns 0 or an errno value, as ReplaceFile's writing callback must. It is static, so
    // lambdas that capture nothing can call it. It writes at the descriptor's current offset, so a
    // second call on the same descriptor appends.
    static int Writes(int file, const std::string& bytes)
    {
        return write(file, bytes.data(), bytes.size()) == ssize_t(bytes.size()) ? 0 : errno;
    }

    TempDir mDir;
    // Built from mDir, so it must stay declared after it: members are initialised in declaration
    // order.
    fs::path mTarget = mDir.Path() / "target";
    int mFolder = -1;
};

} // namespace

TEST_F(ReplaceFileTest, EachStepThatFailsKeepsTheTargetAndLeavesNothingBeside)
{
    struct Case {
        const char* what;
        std::function<void()> plant;
        std::function<int(int)> write;
        Replacement::Step step;
        std::string said;
    };
    const std::vector<Case> cases = {
        {"the writing gives the new file up", [] {}, [](int) { return EIO; },
         Replacement::Step::Write, "cannot write: Input/output error"},
        {"a folder stands at the name", [&] { fs::create_directories(mTarget / "inside"); },
         [](int file) { return Writes(file, "new"); }, Replacement::Step::Rename,
         "cannot put in place: Is a directory"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The folder case leaves a directory at this name, which WriteFile could not write over.
        fs::remove_all(mTarget);
        WriteFile(mTarget, "earlier");
        if (c.plant) {
            fs::remove_all(mTarget);
            c.plant();
        }
        // Taken after planting, so the comparison below covers both what stands at the name and
        // any extra entry left beside it.
        const TreeMap before = Tree(mDir.Path());
        const Replacement replaced = ReplaceFile(mFolder, "target", ".target", c.write);
        EXPECT_EQ(replaced.mStep, c.step);
        // A rename that was tried and refused counts as not renamed, just like a failure before
        // it.
        EXPECT_FALSE(replaced.Renamed());
        EXPECT_EQ(Describe(replaced), c.said);
        EXPECT_EQ(Tree(mDir.Path()), before);
    }
}

TEST_F(ReplaceFileTest, AFolderThatCannotTakeTheNewFileIsSaidSo)
{
    // A folder removed while it is open takes no new file.
    fs::create_directories(mDir.Path() / "gone");
    const int gone = open((mDir.Path() / "gone").c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(gone, 0);
    fs::remove(mDir.Path() / "gone");
    // Stays false only if the callback is never run once creating the new file has failed.
    bool written = false;
    const Replacement replaced = ReplaceFile(gone, "target", ".target", [&](int) {
        written = true;
        return 0;
    });
    close(gone);
    EXPECT_EQ(replaced.mStep, Replacement::Step::Create);
    EXPECT_EQ(replaced.mError, ENOENT);
    EXPECT_FALSE(written);
    EXPECT_EQ(Describe(replaced), "cannot create: No such file or directory");
}

TEST_F(ReplaceFileTest, WhatTheWritingThrowsPassesOnAndLeavesNothingBeside)
{
    const TreeMap before = Tree(mDir.Path());
    EXPECT_THROW(
        (void)ReplaceFile(mFolder, "target", ".target", [](int) -> int { throw std::bad_alloc(); }),
        std::bad_alloc);
    EXPECT_EQ(Tree(mDir.Path()), before);
}

TEST_F(ReplaceFileTest, ADoneReplaceHoldsTheWholeNewFileOfItsModeAndKeepsItOpenWhenAsked)
{
    ReplaceRules rules;
    rules.mMode = 0640;
    rules.mKeepOpen = true;
    // The umask is process-wide, so it is pinned for this call and restored before any assertion
    // can return early. 022 takes nothing from 0640, whereas an inherited 077 could cut it to
    // 0600.
    const mode_t saved = umask(022);
    Replacement replaced = ReplaceFile(
        mFolder, "target", ".target", [](int file) { return Writes(file, "new"); }, rules);
    umask(saved);
    EXPECT_EQ(replaced.mStep, Replacement::Step::Done);
    EXPECT_EQ(Describe(replaced), "");
    EXPECT_EQ(Tree(mDir.Path()), (TreeMap{{"target", "new"}}));
    struct stat status {};
    ASSERT_EQ(stat(mTarget.c_str(), &status), 0);
    // The mask drops the file type bits and keeps the permission, set-id and sticky bits.
    EXPECT_EQ(status.st_mode & 07777u, 0640u);
    // The descriptor kept is the file at the name, still open for writing.
    ASSERT_TRUE(replaced.mFile);
    // The offset stands at 3 after "new", so "er" lands behind it, and reading by path gives
    // "newer" only if the descriptor and the name are the same file.
    EXPECT_EQ(Writes(replaced.mFile.Get(), "er"), 0);
    EXPECT_EQ(ReadFile(mTarget), "newer");
}
