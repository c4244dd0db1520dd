#include "Fs/FolderWalk.h"

#include "FsSupport.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <unistd.h>

using namespace Zur::Vorn::Fs;
using namespace ZurTest;

namespace {

// "a/a/.../a", `depth` names deep.
std::string Chain(std::size_t depth)
{
    std::string path;
    for (std::size_t level = 0; level < depth; ++level)
        path += level == 0 ? "a" : "/a";
    return path;
}

long OpenDescriptors()
{
    long count = 0;
    for (fs::directory_iterator entry("/proc/self/fd"), end; entry != end; ++entry)
        ++count;
    return count;
}

bool SameFolder(int fd, const fs::path& path)
{
    struct stat opened {
    }, named{};
    return fstat(fd, &opened) == 0 && lstat(path.c_str(), &named) == 0 && S_ISDIR(named.st_mode) &&
           opened.st_dev == named.st_dev && opened.st_ino == named.st_ino;
}

} // namespace

// Down, up within the folders it holds, up beyond them and down again, the walk always hands
// out the folder the path names, and never holds more than its share of descriptors.
TEST(FolderWalkTest, EveryChangeOfFolderLandsInTheNamedFolderWithFewDescriptors)
{
    TempDir dir;
    const fs::path dest = dir.Path() / "dest";
    const std::size_t deep = 3 * FolderWalk::gHeldFolders;
    const std::vector<std::string> paths = {
        Chain(deep),
        Chain(deep) + "/b",
        Chain(deep - 3) + "/b",
        Chain(5) + "/b//c/",
        Chain(deep - 1) + "/b",
        "",
        "/" + Chain(deep),
        Chain(FolderWalk::gHeldFolders + 1) + "/b",
        Chain(1),
    };
    const long before = OpenDescriptors();
    FolderWalk walk(dest.string());
    for (const std::string& path : paths) {
        WalkProblem problem;
        const int folder = walk.Open(path, problem);
        ASSERT_GE(folder, 0) << path << ": " << problem.mProblem;
        EXPECT_TRUE(SameFolder(folder, dest / path)) << path;
        EXPECT_LE(OpenDescriptors() - before, long(FolderWalk::gHeldFolders) + 1) << path;
    }
}

// A folder the walk let go is taken back on the way up by "..", and only as the very folder it
// let go (its device and inode): a link put in the place of one is never followed, and where
// the way up no longer leads to the folder let go, the walk goes down again by name and ends at
// the link, as on the first way down.
TEST(FolderWalkTest, ALinkPutAboveTheHeldFoldersIsNotFollowed)
{
    TempDir dir;
    const fs::path dest = dir.Path() / "dest";
    const fs::path outside = dir.Path() / "outside";
    fs::create_directories(outside / Chain(2));
    const std::size_t deep = 2 * FolderWalk::gHeldFolders;
    FolderWalk walk(dest.string());
    WalkProblem problem;
    ASSERT_GE(walk.Open(Chain(deep), problem), 0) << problem.mProblem;
    fs::rename(dest / Chain(5), dir.Path() / "moved");
    fs::create_directory_symlink(outside, dest / Chain(5));
    // Up to a folder below the one moved: the walk's own folder, wherever it now stands.
    const int below = walk.Open(Chain(6) + "/b", problem);
    ASSERT_GE(below, 0) << problem.mProblem;
    EXPECT_TRUE(SameFolder(below, dir.Path() / "moved" / "a" / "b"));
    // Up past the folder moved, whose way up leads elsewhere: by name from the destination.
    const int above = walk.Open(Chain(3), problem);
    ASSERT_GE(above, 0) << problem.mProblem;
    EXPECT_TRUE(SameFolder(above, dest / Chain(3)));
    EXPECT_EQ(walk.Open(Chain(6) + "/c", problem), -1);
    EXPECT_EQ(problem.mProblem, Chain(5) + ": is a symbolic link");
    EXPECT_EQ(Tree(outside),
              (std::map<std::string, std::string>{{"a", "<dir>"}, {"a/a", "<dir>"}}));
    const int folder = walk.Open(Chain(4) + "/c", problem);
    ASSERT_GE(folder, 0) << problem.mProblem;
    EXPECT_TRUE(SameFolder(folder, dest / Chain(4) / "c"));
}
