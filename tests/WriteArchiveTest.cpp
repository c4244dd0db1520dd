// CreateArchive refuses what the format cannot carry, and a source file that changes while it
// is packed, and leaves no archive behind either way.
#include "Pak/CollectTree.h"
#include "Pak/WriteArchive.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <functional>

#include <unistd.h>

using namespace Zur::Vorn::Pak;
using namespace ZurTest;

namespace {

class WriteArchiveTest : public ::testing::Test {
protected:
    TempDir mDir;
    fs::path Path(const std::string& name) const { return mDir.Path() / name; }
};

} // namespace

TEST_F(WriteArchiveTest, NamesAndSizesTheFormatCannotCarryAreRefused)
{
    struct Case {
        const char* what;
        std::vector<PackEntry> entries;
        std::string problem;
    };
    const std::vector<Case> cases = {
        {"empty name", {PackEntry::Directory("")}, "(archive): an entry name is empty"},
        {"zero byte",
         {PackEntry::Directory(std::string("a\0b", 3))},
         std::string("a\0b", 3) + ": the name holds a zero byte"},
        {"parent component",
         {PackEntry::Directory("a/../b")},
         "a/../b: the name has a \"..\" component"},
        {"entry over 4 GiB",
         {PackEntry::File("big", "/dev/null", 0x100000000ull)},
         "big: larger than the format's 4 GiB limit for one entry"},
        {"offset over 4 GiB",
         {PackEntry::File("a", "/dev/null", 0xFFFFFFF0ull), PackEntry::File("b", "/dev/null", 1)},
         "b: its data would start beyond the format's 4 GiB offset limit"},
        {"inside a nested archive",
         {PackEntry::Archive("n.pak", {PackEntry::Directory("../x")})},
         "n.pak/../x: the name has a \"..\" component"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Describe(CreateArchive(Path("a.pak").string(), c.entries)), c.problem) << c.what;
        EXPECT_TRUE(Tree(mDir.Path()).empty()) << c.what;
    }
}

TEST_F(WriteArchiveTest, ASourceFileThatChangesSizeWhilePackedIsAnError)
{
    // Collected at one size, then changed before its bytes are copied.
    struct Case {
        const char* what;
        std::string now;
        std::string problem;
    };
    const std::vector<Case> cases = {
        {"grown", PatternBytes(70000), "became longer while being packed"},
        {"shrunk", PatternBytes(1000), "became shorter while being packed"},
        {"emptied", "", "became shorter while being packed"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path tree = mDir.Path() / "tree", archive = mDir.Path() / "out.pak";
        fs::remove_all(tree);
        fs::create_directories(tree);
        WriteFile(tree / "a", "first");
        WriteFile(tree / "changes", PatternBytes(5000));
        std::vector<Zur::Vorn::Pak::PackEntry> entries;
        ASSERT_TRUE(Zur::Vorn::Pak::CollectTree(tree.string(), {}, entries).Succeeded());
        WriteFile(tree / "changes", c.now);
        const Zur::Vorn::Pak::Outcome outcome =
            Zur::Vorn::Pak::CreateArchive(archive.string(), entries);
        EXPECT_EQ(Zur::Vorn::Pak::Describe(outcome),
                  (tree / "changes").string() + ": " + c.problem);
        // Beside the tree, neither the archive nor the file it was being written to.
        for (const auto& [path, bytes] : Tree(mDir.Path()))
            EXPECT_EQ(path.rfind("tree", 0), 0u) << path;
    }
}

// With links followed, writing opens each file again by the trusted walk from the tree's root,
// as the collection did: a link that the rule no longer lets it follow, on the way or at the
// name, fails the write naming it, and a link that now leads to another file fails it as a
// replaced file does.
TEST_F(WriteArchiveTest, AFollowedLinkIsFollowedAgainByTheSameRuleWhenPacked)
{
    ZUR_SKIP_UNLESS_ROOT("the links are given to another user");
    const std::string otherOwner =
        ": a symbolic link of another user (uid " + std::to_string(NobodyUid()) + "), not followed";
    const fs::path tree = mDir.Path() / "tree", elsewhere = mDir.Path() / "elsewhere",
                   archive = mDir.Path() / "out.pak";
    struct Case {
        const char* what;
        std::function<void()> change; // between the collection and the write
        std::string problem;          // empty when the archive is written
    };
    const std::vector<Case> cases = {
        {"nothing changed", [] {}, ""},
        {"the file's link now the other user's",
         [&] { ASSERT_EQ(lchown((tree / "link").c_str(), NobodyUid(), NobodyGid()), 0); },
         (tree / "link").string() + ": link" + otherOwner},
        {"the folder's link now the other user's",
         [&] { ASSERT_EQ(lchown((tree / "folder").c_str(), NobodyUid(), NobodyGid()), 0); },
         (tree / "folder" / "file").string() + ": folder" + otherOwner},
        {"the file's link now leads to another file",
         [&] {
             fs::remove(tree / "link");
             fs::create_symlink(elsewhere / "other", tree / "link");
         },
         (tree / "link").string() + ": was replaced while being read"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(tree);
        fs::remove_all(elsewhere);
        fs::remove(archive);
        fs::create_directories(tree);
        fs::create_directories(elsewhere);
        fs::permissions(mDir.Path(), fs::perms(0755));
        WriteFile(elsewhere / "file", "linked");
        WriteFile(elsewhere / "other", "linked");
        WriteFile(elsewhere / "inner", "inner");
        fs::create_symlink(elsewhere / "file", tree / "link");
        fs::create_directory_symlink(elsewhere, tree / "folder");
        std::vector<PackEntry> entries;
        // The links lead outside the tree, which only --follow-outside packs.
        CollectOptions followed;
        followed.mDereference = followed.mFollowOutside = true;
        ASSERT_TRUE(CollectTree(tree.string(), followed, entries).Succeeded());
        c.change();
        const Outcome outcome = CreateArchive(archive.string(), entries);
        if (c.problem.empty()) {
            EXPECT_TRUE(outcome.Succeeded()) << Describe(outcome);
            EXPECT_NE(ReadFile(archive).find("inner"), std::string::npos);
        } else {
            EXPECT_EQ(Describe(outcome), c.problem);
            EXPECT_FALSE(fs::exists(archive));
        }
    }
}
