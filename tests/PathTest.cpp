#include "Pak/PathNames.h"
#include "Pak/WithoutFinalSlash.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace Zur::Vorn::Pak;

// An empty name must come out wherever the slashes leave one: the rule on ".." and the walk
// from "/" both see every name, and the folder a failed step names is the path up to it.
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
        {"", ""}, {"/", "/"}, {"//", "/"}, {"a", "a"}, {"a/", "a"}, {"a///", "a"}, {"/a/", "/a"}, {"a//b", "a//b"}, {"a/./", "a/."},
    };
    for (const auto& [path, trimmed] : cases)
        EXPECT_EQ(WithoutFinalSlash(path), trimmed) << '"' << path << '"';
}
