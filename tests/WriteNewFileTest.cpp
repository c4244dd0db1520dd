/*
 * Checks that copying a run of bytes from an open file to a name in an open folder gives exactly
 * those bytes or leaves no partial file. The fixture opens a patterned source and its folder, and
 * each test calls Copy, then compares the result with what stands at the name. mWhole tells
 * whether the source held the full run and mError whether writing failed, so they are checked
 * apart.
 */
#include "Fs/WriteNewFile.h"

#include "FsSupport.h"

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

using namespace Zur::Vorn::Fs;
using namespace ZurTest;

namespace {

constexpr std::size_t gBuffer = 4096;

class CopyTest : public ::testing::Test {
protected:
    CopyTest()
    {
        WriteFile(mDir.Path() / "source", mSource);
        mSourceFd = open((mDir.Path() / "source").c_str(), O_RDONLY);
        mFolder = open(mDir.Path().c_str(), O_RDONLY | O_DIRECTORY);
    }
    ~CopyTest() override
    {
        close(mSourceFd);
        close(mFolder);
    }

    // `base` counts from the file's start and `offset` from the window's: base 300 with offset 11
    // begins at byte 311 of the source.
    NewFile Copy(std::uint64_t base, std::uint64_t length, std::uint64_t offset, std::uint64_t size,
                 const char* name = "new")
    {
        return WriteNewFile(FileWindow{mSourceFd, base, length}, offset, size, mBuffer, mFolder,
                            name);
    }

    fs::path Target(const char* name = "new") const { return mDir.Path() / name; }

    TempDir mDir;
    const std::string mSource = PatternBytes(10 * gBuffer + 123);
    int mSourceFd = -1;
    int mFolder = -1;
    CopyBuffer mBuffer{gBuffer};
};

} // namespace

// Every size about the buffer's edges, from the window's start or inside it; a run that the
// window or its file ends before is cut short and leaves nothing, not even what stood there.
TEST_F(CopyTest, CopiesTheRunExactlyOrLeavesNothing)
{
    const std::uint64_t all = UINT64_MAX;
    const std::uint64_t fileSize = mSource.size();
    struct Case {
        const char* what;
        std::uint64_t base, length, offset, size;
        bool whole;
    };
    // In a window of 8192 bytes, offset 5 with 8187 bytes ends exactly at the window's end, and
    // 8188 is one too many. With base 10 and the largest length a plain 64-bit sum would wrap to
    // 9, yet the run must still be cut by the file's end.
    const std::vector<Case> cases = {
        {"no byte", 0, all, 0, 0, true},
        {"no byte past the file's end", 0, all, fileSize + 5, 0, true},
        {"one byte", 0, all, 0, 1, true},
        {"one byte short of the buffer", 0, all, 7, gBuffer - 1, true},
        {"the buffer", 0, all, 7, gBuffer, true},
        {"one byte over the buffer", 0, all, 7, gBuffer + 1, true},
        {"many buffers inside a window", 300, 9 * gBuffer, 11, 3 * gBuffer + 17, true},
        {"up to the file's last byte", 0, all, fileSize - 2 * gBuffer - 1, 2 * gBuffer + 1, true},
        {"up to the window's last byte", 100, 2 * gBuffer, 5, 2 * gBuffer - 5, true},
        {"one byte past the file's end", 0, all, fileSize - gBuffer, gBuffer + 1, false},
        {"buffers past the file's end", 10, all, 5, fileSize, false},
        {"one byte past the window's end", 100, 2 * gBuffer, 5, 2 * gBuffer - 4, false},
        {"starting past the window's end", 0, 10, 20, 1, false},
    };
    for (const bool toDisk : {false, true}) {
        mBuffer.FlushToDiskOnClose(toDisk);
        for (const Case& c : cases) {
            WriteFile(Target(), "what stood there");
            const NewFile file = Copy(c.base, c.length, c.offset, c.size);
            EXPECT_EQ(file.mWhole, c.whole) << c.what;
            EXPECT_EQ(file.mError, 0) << c.what;
            // An empty run is compared with "" directly, because substr throws for a position past
            // the string's end, as in the second case.
            if (c.whole)
                EXPECT_EQ(ReadFile(Target()),
                          c.size == 0 ? "" : mSource.substr(c.base + c.offset, c.size))
                    << c.what;
            else
                EXPECT_FALSE(fs::exists(fs::symlink_status(Target()))) << c.what;
        }
    }
}

// What stands at the name is unlinked, never written through; what cannot be replaced fails
// the write, and whether the run was whole is told all the same.
TEST_F(CopyTest, ReplacesWhatStandsAtTheNameAndTellsWholeApartFromError)
{
    // Writing through a name would show: "link" and "hard" would change "outside", and "dangling"
    // would create "nowhere".
    WriteFile(Target("outside"), "keep");
    ASSERT_EQ(symlink(Target("outside").c_str(), Target("link").c_str()), 0);
    ASSERT_EQ(symlink(Target("nowhere").c_str(), Target("dangling").c_str()), 0);
    ASSERT_EQ(link(Target("outside").c_str(), Target("hard").c_str()), 0);
    for (const char* name : {"link", "dangling", "hard"}) {
        const NewFile file = Copy(0, UINT64_MAX, 3, 2 * gBuffer, name);
        EXPECT_TRUE(file.Written()) << name;
        EXPECT_FALSE(fs::is_symlink(fs::symlink_status(Target(name)))) << name;
        EXPECT_EQ(ReadFile(Target(name)), mSource.substr(3, 2 * gBuffer)) << name;
    }
    EXPECT_EQ(ReadFile(Target("outside")), "keep");
    EXPECT_FALSE(fs::exists(Target("nowhere")));

    // A folder that is not empty can be neither unlinked nor replaced by a file, so both runs
    // report an error; the second asks for one byte more than the source has, which mWhole must
    // still tell.
    fs::create_directories(Target("folder") / "inner");
    for (const bool whole : {true, false}) {
        const NewFile file =
            Copy(0, UINT64_MAX, 0, whole ? mSource.size() : mSource.size() + 1, "folder");
        EXPECT_EQ(file.mWhole, whole);
        EXPECT_NE(file.mError, 0);
        EXPECT_TRUE(fs::is_directory(Target("folder") / "inner"));
    }
}

TEST_F(CopyTest, AWriteThatFailsRemovesTheFile)
{
    // By default SIGXFSZ ends the process; while it is ignored, a write beyond the limit fails
    // with EFBIG instead.
    const auto previous = std::signal(SIGXFSZ, SIG_IGN);
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    rlimit limited = saved;
    // At 8202 bytes the copy of 20480 fails after part of it could be written, while the one of
    // 4096 fits. Only the soft limit is lowered, so it can be raised again without privilege.
    limited.rlim_cur = 2 * gBuffer + 10;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
    const NewFile beyond = Copy(0, UINT64_MAX, 0, 5 * gBuffer);
    const NewFile within = Copy(0, UINT64_MAX, 0, gBuffer, "small");
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previous);
    // The source holds all 20480 bytes asked for, so the run counts as whole although writing it
    // failed.
    EXPECT_TRUE(beyond.mWhole);
    EXPECT_EQ(beyond.mError, EFBIG);
    EXPECT_FALSE(fs::exists(Target()));
    EXPECT_TRUE(within.Written());
    EXPECT_EQ(ReadFile(Target("small")), mSource.substr(0, gBuffer));
}
