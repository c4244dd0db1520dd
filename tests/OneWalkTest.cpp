// A folder and a path beside or inside it, opened as by one walk: each lands where its own walk
// would, and a failure on the way they share is the answer for both.
#include "Fs/OneWalk.h"

#include "FsSupport.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

using namespace Zur::Vorn::Fs;
using namespace ZurTest;

namespace {

// Builds small real trees in a temporary folder and gives OpenByOneWalk a folder and a path
// together. The first test judges the two results by inode: one InodeOf asks the opened
// descriptor, the other asks an expected path, so differently spelled paths still count as one
// place. The second test reads the errno kept in each half of the answer.
ino_t InodeOf(const Opened& opened)
{
    // Zeroed first, so that a failed fstat, which is recorded without ending the test, still
    // leaves a defined value to return.
    struct stat status {};
    EXPECT_EQ(fstat(opened.mFd.Get(), &status), 0) << opened.mProblem;
    return status.st_ino;
}

ino_t InodeOf(const fs::path& path)
{
    struct stat status {};
    EXPECT_EQ(stat(path.c_str(), &status), 0) << path;
    return status.st_ino;
}

} // namespace

TEST(OneWalk, EachLandsWhereItsOwnWalkWouldWhateverTheyShare)
{
    const TempDir dir;
    const std::string top = dir.Path().string();
    fs::create_directories(dir.Path() / "a" / "b" / "sub");
    WriteFile(dir.Path() / "a" / "b" / "archive", "x");
    // The target is read from the link's own folder, so a/link leads to a/b.
    fs::create_directory_symlink("b", dir.Path() / "a" / "link");
    struct Case {
        const char* what;
        std::string folder;
        std::string path;
        fs::path folderIs;
    };
    const std::vector<Case> cases = {
        {"the folder the file stands in", top + "/a/b", top + "/a/b/archive", dir.Path() / "a/b"},
        {"a folder above it", top + "/a", top + "/a/b/archive", dir.Path() / "a"},
        {"a folder below the file's", top + "/a/b/sub", top + "/a/b/archive",
         dir.Path() / "a/b/sub"},
        {"slashes and dots on the way", top + "//a/./b/", top + "/a//b/archive",
         dir.Path() / "a/b"},
        {"through a link of the user's own", top + "/a/link", top + "/a/link/archive",
         dir.Path() / "a/b"},
        {"nothing in common", ".", top + "/a/b/archive", fs::current_path()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const OneWalk walk = OpenByOneWalk(c.folder, c.path, Wanted::File);
        // Ends the whole test, not just this case, since the inode checks below need both
        // descriptors open.
        ASSERT_TRUE(walk.mFolder && walk.mPath) << walk.mFolder.mProblem << walk.mPath.mProblem;
        EXPECT_EQ(InodeOf(walk.mFolder), InodeOf(c.folderIs));
        EXPECT_EQ(InodeOf(walk.mPath), InodeOf(dir.Path() / "a/b/archive"));
    }
}

TEST(OneWalk, AFailureOnTheSharedWayIsBothAnswersAndTheLastNameIsItsOwnStep)
{
    const TempDir dir;
    const std::string top = dir.Path().string();
    fs::create_directories(dir.Path() / "a");
    WriteFile(dir.Path() / "a" / "archive", "x");
    // The walk fails at "gone", before the two paths part after "b", so one ENOENT answers both.
    const OneWalk missing = OpenByOneWalk(top + "/gone/b", top + "/gone/b/archive", Wanted::File);
    EXPECT_EQ(missing.mFolder.mError, ENOENT);
    EXPECT_EQ(missing.mPath.mError, ENOENT);
    // The file's own name is never walked as a folder on the shared way.
    const OneWalk inside = OpenByOneWalk(top + "/a/archive", top + "/a/archive", Wanted::File);
    // The name is a regular file: wanted as the folder it gives ENOTDIR, while the same name
    // wanted as a file still opens.
    EXPECT_EQ(inside.mFolder.mError, ENOTDIR);
    EXPECT_TRUE(inside.mPath) << inside.mPath.mProblem;
}
