#include "Fs/LookAt.h"
#include "Fs/PathNames.h"

#include "FsSupport.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

using namespace Zur::Vorn::Fs;
using namespace ZurTest;

// An empty name comes out wherever the slashes leave one, at either end too, since the trusted
// walk keeps every name; the folder that a failed step of a walk names is the path up to it.
TEST(PathNames, EveryNameInOrderWithThePathUpToIt)
{
    struct Case {
        std::string path;
        std::vector<std::string> names;
        std::vector<std::string> soFar;
    };
    const std::vector<Case> cases = {
        {"", {""}, {""}},
        {"/", {"", ""}, {"", "/"}},
        {"a", {"a"}, {"a"}},
        {"a/bc", {"a", "bc"}, {"a", "a/bc"}},
        {"/a", {"", "a"}, {"", "/a"}},
        {"a/", {"a", ""}, {"a", "a/"}},
        {"a//b/", {"a", "", "b", ""}, {"a", "a/", "a//b", "a//b/"}},
        {"./..", {".", ".."}, {".", "./.."}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> names, soFar;
        PathNames split(c.path);
        for (std::string_view name; split.Next(name);) {
            names.emplace_back(name);
            soFar.emplace_back(split.SoFar());
        }
        EXPECT_EQ(names, c.names) << '"' << c.path << '"';
        EXPECT_EQ(soFar, c.soFar) << '"' << c.path << '"';
        std::string_view after = "unchanged";
        EXPECT_FALSE(split.Next(after)) << '"' << c.path << '"';
    }
}

// The root keeps its one slash, and only slashes go: a final "." is a name of its own.
TEST(WithoutFinalSlash, KeepsTheRootAndEveryName)
{
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"", ""},      {"/", "/"},    {"//", "/"},      {"a", "a"},      {"a/", "a"},
        {"a///", "a"}, {"/a/", "/a"}, {"a//b", "a//b"}, {"a/./", "a/."},
    };
    for (const auto& [path, trimmed] : cases)
        EXPECT_EQ(WithoutFinalSlash(path), trimmed) << '"' << path << '"';
}

// A link is seen as a link, wherever it leads, unless it is to be followed; what is neither a
// file, a folder nor a link, a FIFO here, is told apart from all three.
TEST(LookAt, TellsWhatStandsAtTheNameItself)
{
    TempDir dir;
    WriteFile(dir.Path() / "file", "x");
    fs::create_directory(dir.Path() / "folder");
    fs::create_directory_symlink("folder", dir.Path() / "to folder");
    fs::create_symlink("missing", dir.Path() / "dangling");
    ASSERT_EQ(mkfifo((dir.Path() / "fifo").c_str(), 0600), 0);
    struct Case {
        const char* name;
        bool followLink;
        Look::Kind kind;
        int error;
    };
    const std::vector<Case> cases = {
        {"file", false, Look::Kind::File, 0},
        {"folder", false, Look::Kind::Folder, 0},
        {"to folder", false, Look::Kind::Link, 0},
        {"to folder", true, Look::Kind::Folder, 0},
        {"dangling", false, Look::Kind::Link, 0},
        {"dangling", true, Look::Kind::None, ENOENT},
        {"fifo", false, Look::Kind::Other, 0},
        {"missing", false, Look::Kind::None, ENOENT},
        {"file/below", false, Look::Kind::None, ENOTDIR},
    };
    const int folder = open(dir.Path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(folder, 0);
    for (const Case& c : cases) {
        const Look look = LookAt(folder, c.name, c.followLink);
        EXPECT_EQ(look.mKind, c.kind) << c.name << (c.followLink ? ", followed" : "");
        EXPECT_EQ(look.mError, c.error) << c.name << (c.followLink ? ", followed" : "");
    }
    // The working folder stands in for an open one.
    EXPECT_EQ(LookAt(AT_FDCWD, (dir.Path() / "to folder").c_str()).mKind, Look::Kind::Link);
    close(folder);
}
