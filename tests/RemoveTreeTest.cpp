#include "Fs/RemoveTree.h"

#include "FsSupport.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>

#include <fcntl.h>
#include <functional>
#include <unistd.h>

using namespace Zur::Vorn::Fs;
using namespace ZurTest;

namespace {

using TreeMap = std::map<std::string, std::string>;

const TreeMap gOutside = {{"file", "keep"}, {"folder", "<dir>"}, {"folder/file", "keep"}};

} // namespace

TEST(RemoveTreeTest, RemovesWhatStandsThereAndNothingALinkLeadsTo)
{
    struct Case {
        const char* what;
        std::function<void(const fs::path& target, const fs::path& outside)> plant;
    };
    const std::vector<Case> cases = {
        {"nothing", [](const fs::path&, const fs::path&) {}},
        {"a file", [](const fs::path& target, const fs::path&) { WriteFile(target, "x"); }},
        {"a link to a folder", [](const fs::path& target, const fs::path& outside) { fs::create_directory_symlink(outside / "folder", target); }},
        {"a dangling link", [](const fs::path& target, const fs::path& outside) { fs::create_symlink(outside / "missing", target); }},
        {"a tree holding links to the outside and an empty folder",
         [](const fs::path& target, const fs::path& outside) {
             fs::create_directories(target / "a" / "b" / "empty");
             fs::create_directories(target / "c");
             WriteFile(target / "a" / "b" / "file", "x");
             WriteFile(target / "top", "x");
             fs::create_directory_symlink(outside / "folder", target / "a" / "linked");
             fs::create_symlink(outside / "file", target / "c" / "file");
             fs::create_hard_link(outside / "folder" / "file", target / "c" / "hard");
         }},
    };
    // One thread, and several that unlink the files of different folders at once.
    for (std::size_t run = 0; run < 2 * cases.size(); ++run) {
        const Case& c = cases[run % cases.size()];
        const unsigned threads = run < cases.size() ? 1 : 8;
        SCOPED_TRACE(std::string(c.what) + ", " + std::to_string(threads) + " threads");
        TempDir dir;
        const fs::path outside = dir.Path() / "outside";
        const fs::path target = dir.Path() / "target";
        fs::create_directories(outside / "folder");
        WriteFile(outside / "file", "keep");
        WriteFile(outside / "folder" / "file", "keep");
        c.plant(target, outside);
        EXPECT_EQ(RemoveTreeAt(AT_FDCWD, target.string(), threads), 0);
        EXPECT_FALSE(fs::exists(fs::symlink_status(target)));
        EXPECT_EQ(Tree(outside), gOutside);
    }
}

TEST(RemoveTreeTest, AFinalSlashRemovesTheLinkNotWhatItLeadsTo)
{
    TempDir dir;
    fs::create_directories(dir.Path() / "outside" / "folder");
    WriteFile(dir.Path() / "outside" / "folder" / "file", "keep");
    fs::create_directory_symlink(dir.Path() / "outside" / "folder", dir.Path() / "link");
    EXPECT_EQ(RemoveTree((dir.Path() / "link").string() + "/"), 0);
    EXPECT_FALSE(fs::exists(fs::symlink_status(dir.Path() / "link")));
    EXPECT_EQ(ReadFile(dir.Path() / "outside" / "folder" / "file"), "keep");
}

TEST(RemoveTreeTest, ADeepTreeNeedsFewDescriptors)
{
    TempDir dir;
    const fs::path target = dir.Path() / "deep";
    fs::create_directory(target);
    int folder = open(target.c_str(), O_RDONLY | O_DIRECTORY);
    for (int depth = 0; depth < 300; ++depth) {
        ASSERT_EQ(mkdirat(folder, "d", 0777), 0);
        const int below = openat(folder, "d", O_RDONLY | O_DIRECTORY);
        close(folder);
        folder = below;
        const int file = openat(folder, "f", O_WRONLY | O_CREAT, 0666);
        ASSERT_GE(file, 0);
        close(file);
    }
    close(folder);
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &saved), 0);
    rlimit limited = saved;
    limited.rlim_cur = 32;
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &limited), 0);
    const int result = RemoveTree(target.string());
    setrlimit(RLIMIT_NOFILE, &saved);
    EXPECT_EQ(result, 0);
    EXPECT_FALSE(fs::exists(target));
}

TEST(RemoveTreeTest, AFailureIsReportedWithItsReason)
{
    TempDir dir;
    EXPECT_EQ(RemoveTree((dir.Path() / "missing" / "x").string()), 0);
    WriteFile(dir.Path() / "file", "x");
    EXPECT_EQ(RemoveTree((dir.Path() / "file" / "x").string()), ENOTDIR);
}
