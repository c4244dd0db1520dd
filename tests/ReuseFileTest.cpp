// A file of an earlier installation stands in for a new one only when it holds exactly the new
// bytes and nobody but the run's user can have made or changed it.
#include "Fs/ReuseFile.h"

#include "FsSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#if defined(__linux__)
#include <linux/fs.h>
#endif

using namespace Zur::Vorn::Fs;
using namespace ZurTest;

namespace {

// A file planted as the earlier installation's, and whether it stands in for the new one.
struct ReuseCase {
    const char* what;
    std::function<void()> plant;
    bool taken;
    // Planting it needs root: another user's file.
    bool needsRoot = false;
};

class ReuseFileTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        fs::create_directories(mEarlier);
        fs::create_directories(mTarget);
        // The source holds other bytes before and after the file's.
        WriteFile(mSourcePath, "head" + mBytes + "tail");
        mSource = open(mSourcePath.c_str(), O_RDONLY);
        mEarlierFd = open(mEarlier.c_str(), O_RDONLY | O_DIRECTORY);
        mTargetFd = open(mTarget.c_str(), O_RDONLY | O_DIRECTORY);
        ASSERT_GE(mSource, 0);
        ASSERT_GE(mEarlierFd, 0);
        ASSERT_GE(mTargetFd, 0);
    }
    void TearDown() override
    {
        close(mSource);
        close(mEarlierFd);
        close(mTargetFd);
    }

    // An empty earlier folder, reopened, no second link, and a target that holds other bytes.
    void StartAfresh()
    {
        fs::remove_all(mEarlier);
        fs::create_directories(mEarlier);
        close(mEarlierFd);
        mEarlierFd = open(mEarlier.c_str(), O_RDONLY | O_DIRECTORY);
        fs::remove(mDir.Path() / "second");
        fs::remove(mTarget / "new");
        WriteFile(mTarget / "new", "what stood there");
    }

    bool Reuse(const FileWindow& source, std::uint64_t size) const
    {
        ReuseBuffers buffers;
        return ReuseFile(mEarlierFd, "file", source, 4, size, 0644, mTargetFd, "new", buffers);
    }

    // Plants each case as the earlier file and asks for it to be taken; a case that needs root
    // is left as an ordinary user, and the test skips, naming it.
    void ExpectTakenOnlyAsSaid(const std::vector<ReuseCase>& cases)
    {
        std::string needsRoot;
        for (const ReuseCase& c : cases) {
            SCOPED_TRACE(c.what);
            if (c.needsRoot && geteuid() != 0) {
                needsRoot += std::string(needsRoot.empty() ? "" : ", ") + c.what;
                continue;
            }
            StartAfresh();
            // Files are made 0644, as the run's umask makes them.
            const mode_t saved = umask(022);
            c.plant();
            umask(saved);
            EXPECT_EQ(Reuse({mSource}, mBytes.size()), c.taken);
            if (c.taken) {
                EXPECT_EQ(ReadFile(mTarget / "new"), mBytes);
            } else {
                EXPECT_EQ(ReadFile(mTarget / "new"), "what stood there");
            }
        }
        if (!needsRoot.empty())
            GTEST_SKIP() << "needs root (sudo) to plant: " << needsRoot;
    }

    TempDir mDir;
    fs::path mEarlier = mDir.Path() / "earlier";
    fs::path mTarget = mDir.Path() / "target";
    fs::path mSourcePath = mDir.Path() / "source";
    std::string mBytes = PatternBytes(200 * 1024 + 3);
    int mSource = -1;
    int mEarlierFd = -1;
    int mTargetFd = -1;
};

#if defined(__linux__)
// What a file carries beyond its bytes, mode, owner and times: its attributes' names (an access
// list among them) and its flags.
std::string Carried(const fs::path& path)
{
    return AttributeNames(path) + "flags " + std::to_string(FileFlags(path));
}

ino_t Inode(const fs::path& path)
{
    struct stat status {};
    EXPECT_EQ(lstat(path.c_str(), &status), 0) << path;
    return status.st_ino;
}
#endif

// Files that may stand where the earlier installation had the file, and whether each is taken.
std::vector<ReuseCase> PlantedFiles(const fs::path& file, const fs::path& dir,
                                    const std::string& bytes)
{
    std::string otherByte = bytes;
    otherByte[150 * 1024] ^= 1;
    return {
        {"the same bytes, 0644, the run's own", [=] { WriteFile(file, bytes); }, true},
        {"one byte differs in the third block", [=] { WriteFile(file, otherByte); }, false},
        {"one byte shorter", [=] { WriteFile(file, bytes.substr(1)); }, false},
        {"one byte longer", [=] { WriteFile(file, bytes + "x"); }, false},
        {"a second hard link",
         [=] {
             WriteFile(file, bytes);
             fs::create_hard_link(file, dir / "second");
         },
         false},
        {"another user's",
         [=] {
             WriteFile(file, bytes);
             ASSERT_EQ(chown(file.c_str(), NobodyUid(), NobodyGid()), 0);
         },
         false, true},
        {"group-writable",
         [=] {
             WriteFile(file, bytes);
             fs::permissions(file, fs::perms(0664));
         },
         false},
        {"of another mode",
         [=] {
             WriteFile(file, bytes);
             fs::permissions(file, fs::perms(0755));
         },
         false},
        {"a link to a file of the same bytes",
         [=] {
             WriteFile(dir / "elsewhere", bytes);
             fs::create_symlink(dir / "elsewhere", file);
         },
         false},
        {"a FIFO", [=] { ASSERT_EQ(mkfifo(file.c_str(), 0644), 0); }, false},
        {"missing", [] {}, false},
    };
}

} // namespace

TEST_F(ReuseFileTest, OnlyAFileNobodyElseCouldHaveMadeOrChangedAndOfTheSameBytesIsTaken)
{
    ExpectTakenOnlyAsSaid(PlantedFiles(mEarlier / "file", mDir.Path(), mBytes));
}

// The bytes wanted must lie inside the source's window: past its end, nothing is taken.
TEST_F(ReuseFileTest, BytesPastTheSourcesWindowAreNeverTaken)
{
    WriteFile(mEarlier / "file", mBytes);
    fs::permissions(mEarlier / "file", fs::perms(0644));

    EXPECT_FALSE(Reuse({mSource, 0, mBytes.size()}, mBytes.size()));
    EXPECT_FALSE(fs::exists(mTarget / "new"));
    EXPECT_TRUE(Reuse({mSource, 0, mBytes.size() + 4}, mBytes.size()));
    EXPECT_EQ(ReadFile(mTarget / "new"), mBytes);
}

// Another file swapped in at the name while the earlier one is compared: what is taken is what
// was compared, through one descriptor, so the new name never holds other bytes.
TEST_F(ReuseFileTest, AFileSwappedDuringTheCompareIsNeverTakenForTheOther)
{
    std::string other = mBytes;
    other[other.size() - 1] ^= 1;
    WriteFile(mDir.Path() / "same", mBytes);
    WriteFile(mDir.Path() / "other", other);
    fs::permissions(mDir.Path() / "same", fs::perms(0644));
    fs::permissions(mDir.Path() / "other", fs::perms(0644));
    std::atomic<bool> stop{false};
    // Puts one file or the other at the name, by rename, as fast as it can.
    std::thread swapper([&] {
        const std::string at = (mEarlier / "file").string();
        for (unsigned turn = 0; !stop; ++turn) {
            const fs::path from = mDir.Path() / (turn % 2 ? "spare-same" : "spare-other");
            fs::copy_file(mDir.Path() / (turn % 2 ? "same" : "other"), from,
                          fs::copy_option::overwrite_if_exists);
            fs::permissions(from, fs::perms(0644));
            rename(from.c_str(), at.c_str());
        }
    });
    while (!fs::exists(mEarlier / "file"))
        std::this_thread::yield();
    int taken = 0;
    int refused = 0;
    // Bounded in attempts; both outcomes come up within a few hundred.
    for (int attempt = 0; attempt < 20000 && (taken < 20 || refused < 20) && !HasFailure();
         ++attempt) {
        fs::remove(mTarget / "new");
        if (!Reuse({mSource}, mBytes.size())) {
            ++refused;
            EXPECT_FALSE(fs::exists(mTarget / "new"));
            continue;
        }
        ++taken;
        EXPECT_EQ(ReadFile(mTarget / "new"), mBytes);
    }
    stop = true;
    swapper.join();
    EXPECT_GT(taken, 0);
    EXPECT_GT(refused, 0);
}

#if defined(__linux__)
// A link is the earlier file itself, with everything it carries: a file that carries anything
// beyond its bytes (an extended attribute, an access list, a flag) is never linked. It is not
// taken, or taken only as a clone that carries none of it; the earlier file keeps what it
// carries either way.
TEST_F(ReuseFileTest, AFileThatCarriesMoreThanItsBytesIsNeverLinked)
{
    const fs::path file = mEarlier / "file";
    // Each gives the file something beyond its bytes; false where the file system keeps no such
    // thing.
    const std::vector<std::pair<const char*, std::function<bool()>>> cases = {
        {"a user attribute", [&] { return SetAttribute(file, "user.quarantine", "x"); }},
        {"an access list that lets another user read",
         [&] {
             GrantByAccessList(file, NobodyUid(), 4);
             return true;
         }},
        {"the no-dump flag", [&] { return SetFileFlags(file, FS_NODUMP_FL); }},
    };
    std::string unsupported;
    for (const auto& [what, give] : cases) {
        SCOPED_TRACE(what);
        StartAfresh();
        const mode_t saved = umask(022);
        WriteFile(file, mBytes);
        umask(saved);
        if (!give()) {
            unsupported += std::string(unsupported.empty() ? "" : ", ") + what;
            continue;
        }
        const std::string carried = Carried(file);
        ASSERT_NE(carried, Carried(mTarget / "new")) << "a plain file carries the same";
        fs::remove(mTarget / "new");
        if (Reuse({mSource}, mBytes.size())) {
            EXPECT_EQ(ReadFile(mTarget / "new"), mBytes);
            EXPECT_NE(Inode(mTarget / "new"), Inode(file));
            EXPECT_EQ(Carried(mTarget / "new"), "flags 0");
        } else {
            EXPECT_FALSE(fs::exists(fs::symlink_status(mTarget / "new")));
        }
        EXPECT_EQ(Carried(file), carried) << "the earlier file is left as it was";
        SetFileFlags(file, 0);
    }
    if (!unsupported.empty())
        GTEST_SKIP() << "the temporary folder's file system keeps none of: " << unsupported;
}
#endif
