// What create and bundle pack of a real tree, as a release engineer packs one: only what the tree
// holds, every problem in one run, a word on what the format drops, the names left out; and
// compare holding the archive against its source the same way.
#include "ProductSupport.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace ZurTest;

namespace {

// The file with its bytes, and the folders on the way to it.
void Put(const fs::path& path, const std::string& bytes)
{
    fs::create_directories(path.parent_path());
    WriteFile(path, bytes);
}

class PackingTest : public ::testing::Test {
protected:
    fs::path Path(const std::string& name) const { return mDir.Path() / name; }
    std::string At(const std::string& name) const { return Path(name).string(); }

    // The bundle command with the vpa and vst trees given, the others from a plain tree.
    std::vector<std::string> Bundle(const std::vector<std::string>& options, const fs::path& vpa,
                                    const fs::path& vst) const
    {
        Put(Path("plain/f"), "plain");
        Put(Path("Example.pak"), "pak");
        fs::create_directories(Path("dist"));
        std::vector<std::string> arguments = {"bundle"};
        arguments.insert(arguments.end(), options.begin(), options.end());
        arguments.insert(arguments.end(), {At("dist/Example"), "Example", "--vpa", vpa.string(),
                                           "--pak", At("Example.pak"), "--vst", vst.string(),
                                           "--component", At("plain"), "--dpm", At("plain")});
        return arguments;
    }

    TempDir mDir;
};

const std::string gOutside = ": is a symbolic link that leads outside the tree (store what it "
                             "leads to with --follow-outside)\n";

} // namespace

// -L stores what a link leads to inside the tree, however its target is written; a link whose
// target lies outside the tree (the packing machine's own /etc/localtime, say) is refused and
// named, each in one run, and nothing is written, unless --follow-outside asks for it.
TEST_F(PackingTest, DereferencingFollowsOnlyLinksThatStayInsideTheTree)
{
    Put(Path("tree/versions/1/file"), "one");
    Put(Path("elsewhere/localtime"), "the packing machine's own");
    fs::create_directory_symlink("versions/1", Path("tree/current"));
    fs::create_symlink("../versions/1/file", Path("tree/versions/relative"));
    fs::create_symlink(Path("tree/versions/1/file"), Path("tree/absolute"));
    // Out of the tree by its names, and back in through the tree's own folder.
    fs::create_symlink("../tree/versions/1/file", Path("tree/back"));
    const TreeMap inside = Tree(Path("tree"));

    ProgramResult result = Zurpak({"create", "-L", At("a.pak"), At("tree")});
    EXPECT_EQ(result.mStatus, 0);
    EXPECT_EQ(result.mStderr, "zurpak: warning: the archive keeps no symbolic link: 4 links are "
                              "stored as what they lead to: " +
                                  At("tree/absolute") + ", " + At("tree/back") + ", " +
                                  At("tree/current") + " and 1 more\n");
    EXPECT_EQ(Zurpak({"list", At("a.pak")}).mStdout,
              "3\tabsolute\n3\tback\n3\tcurrent/file\n3\tversions/1/file\n3\tversions/relative\n");

    fs::create_symlink(Path("elsewhere/localtime"), Path("tree/localtime"));
    fs::create_symlink("../../elsewhere", Path("tree/versions/up"));
    result = Zurpak({"create", "-L", At("b.pak"), At("tree")});
    EXPECT_EQ(result.mStatus, 1);
    EXPECT_EQ(result.mStdout, "");
    EXPECT_EQ(result.mStderr, "zurpak: " + At("tree/localtime") + gOutside +
                                  "zurpak: " + At("tree/versions/up") + gOutside);
    EXPECT_FALSE(fs::exists(Path("b.pak")));
    // So in a bundle's tree.
    result = Zurpak(Bundle({"-L"}, Path("tree"), Path("plain")));
    EXPECT_EQ(result.mStatus, 1);
    EXPECT_EQ(result.mStderr, "zurpak: " + At("tree/localtime") + gOutside +
                                  "zurpak: " + At("tree/versions/up") + gOutside);
    EXPECT_FALSE(fs::exists(Path("dist/Example")));

    result = Zurpak({"create", "--follow-outside", At("b.pak"), At("tree")});
    EXPECT_EQ(result.mStatus, 0) << result.mStderr;
    ASSERT_EQ(Zurpak({"extract", At("b.pak"), At("out")}).mStatus, 0);
    EXPECT_EQ(ReadFile(Path("out/localtime")), "the packing machine's own");
    EXPECT_EQ(ReadFile(Path("out/versions/up/localtime")), "the packing machine's own");
}

// A tree with several problems names them all in one run, in path order, across a bundle's
// trees too, then fails and writes nothing.
TEST_F(PackingTest, EveryProblemOfATreeIsNamedInOneRun)
{
    Put(Path("tree/a/file"), "a");
    fs::create_symlink("file", Path("tree/a/link"));
    fs::create_symlink("nowhere", Path("tree/b-dangling"));
    ASSERT_EQ(mkfifo(Path("tree/c-pipe").c_str(), 0600), 0);
    Put(Path("other/f"), "f");
    fs::create_symlink("f", Path("other/link"));
    const std::string link = ": is a symbolic link (store what it leads to with --dereference)\n";
    const std::string pipe = ": is not a regular file, a folder or a link\n";

    ProgramResult result = Zurpak({"create", At("a.pak"), At("tree")});
    EXPECT_EQ(result.mStatus, 1);
    EXPECT_EQ(result.mStderr, "zurpak: " + At("tree/a/link") + link +
                                  "zurpak: " + At("tree/b-dangling") + link +
                                  "zurpak: " + At("tree/c-pipe") + pipe);
    result = Zurpak({"create", "-L", At("a.pak"), At("tree")});
    EXPECT_EQ(result.mStatus, 1);
    EXPECT_EQ(result.mStderr, "zurpak: " + At("tree/b-dangling") +
                                  ": is a link that leads nowhere: No such file or directory\n" +
                                  "zurpak: " + At("tree/c-pipe") + pipe);
    EXPECT_FALSE(fs::exists(Path("a.pak")));
    result = Zurpak(Bundle({}, Path("tree"), Path("other")));
    EXPECT_EQ(result.mStatus, 1);
    EXPECT_EQ(result.mStderr,
              "zurpak: " + At("tree/a/link") + link + "zurpak: " + At("tree/b-dangling") + link +
                  "zurpak: " + At("tree/c-pipe") + pipe + "zurpak: " + At("other/link") + link);
    EXPECT_FALSE(fs::exists(Path("dist/Example")));
}

// The format keeps no mode, no hard link and no symbolic link: packing says so once a kind, with
// how many and the first names, and packs the tree as ever.
TEST_F(PackingTest, WhatTheFormatDropsIsSaidOnceAKind)
{
    for (const char* name : {"bin/a", "bin/b", "bin/c", "bin/d", "lib/plain"})
        Put(Path("tree") / name, name);
    for (const char* name : {"bin/a", "bin/b", "bin/c", "bin/d"})
        fs::permissions(Path("tree") / name, fs::perms(0755));
    fs::create_hard_link(Path("tree/lib/plain"), Path("tree/lib/same"));
    fs::create_symlink("plain", Path("tree/lib/link"));
    const std::string executables = "zurpak: warning: the archive keeps no execute bit: 4 files "
                                    "have one, and are extracted and installed without it: " +
                                    At("tree/bin/a") + ", " + At("tree/bin/b") + ", " +
                                    At("tree/bin/c") + " and 1 more\n";
    const std::string hardLinks = "zurpak: warning: the archive keeps no hard link: 2 names that "
                                  "share their file with another are each stored, and installed, "
                                  "in full: " +
                                  At("tree/lib/plain") + ", " + At("tree/lib/same") + "\n";
    const std::string links = "zurpak: warning: the archive keeps no symbolic link: 1 link is "
                              "stored as what it leads to: " +
                              At("tree/lib/link") + "\n";
    ProgramResult result = Zurpak({"create", "-L", At("a.pak"), At("tree")});
    EXPECT_EQ(result.mStatus, 0);
    EXPECT_EQ(result.mStdout, "");
    EXPECT_EQ(result.mStderr, executables + hardLinks + links);
    EXPECT_EQ(Zurpak({"list", At("a.pak")}).mStdout,
              "5\tbin/a\n5\tbin/b\n5\tbin/c\n5\tbin/d\n9\tlib/link\n9\tlib/plain\n9\tlib/same\n");
    // A bundle says it once for all its trees; the pak file's execute bit counts too.
    const std::vector<std::string> bundle = Bundle({"-L"}, Path("tree"), Path("tree/lib"));
    fs::permissions(Path("Example.pak"), fs::perms(0755));
    result = Zurpak(bundle);
    EXPECT_EQ(result.mStatus, 0);
    EXPECT_EQ(result.mStderr.substr(0, result.mStderr.find('\n') + 1),
              "zurpak: warning: the archive keeps no execute bit: 5 files have one, and are "
              "extracted and installed without it: " +
                  At("tree/bin/a") + ", " + At("tree/bin/b") + ", " + At("tree/bin/c") +
                  " and 2 more\n");
}

// --exclude leaves out every name that matches, with what it holds, wherever it stands, as tar
// users expect of it: create and bundle pack without them, and compare, given the same patterns,
// finds the archive equal to its source, as it finds the source equal to an archive that holds
// them.
TEST_F(PackingTest, ExcludedNamesAreLeftOutAndAreNoDifference)
{
    Put(Path("tree/Contents/Info.plist"), "<plist/>");
    Put(Path("tree/Contents/._Info.plist"), "resource fork");
    Put(Path("tree/.DS_Store"), "finder");
    Put(Path("tree/Contents/Resources/.DS_Store"), "finder");
    Put(Path("tree/Contents/.DS_Store/inside"), "a folder of that name, and all in it");
    const std::vector<std::string> excluded = {"--exclude", ".DS_Store", "--exclude", "._*"};
    std::vector<std::string> create = {"create", At("a.pak"), At("tree")};
    create.insert(create.begin() + 1, excluded.begin(), excluded.end());
    ProgramResult result = Zurpak(create);
    ASSERT_EQ(result.mStatus, 0) << result.mStderr;
    EXPECT_EQ(Zurpak({"list", At("a.pak")}).mStdout,
              "8\tContents/Info.plist\n0\tContents/Resources/\n");
    // A pattern is matched against names, never paths.
    ASSERT_EQ(
        Zurpak({"create", "--exclude", "Contents/Info.plist", At("b.pak"), At("tree")}).mStatus, 0);
    EXPECT_NE(Zurpak({"list", At("b.pak")}).mStdout.find("\tContents/Info.plist\n"),
              std::string::npos);

    result = Zurpak({"compare", At("a.pak"), At("tree")});
    EXPECT_EQ(result.mStatus, 1);
    EXPECT_EQ(result.mStdout, At("tree/.DS_Store") + ": extra\n" + At("tree/Contents/.DS_Store") +
                                  ": extra\n" + At("tree/Contents/._Info.plist") + ": extra\n" +
                                  At("tree/Contents/Resources/.DS_Store") + ": extra\n" +
                                  At("tree") + ": 4 differences\n");
    for (const char* archive : {"a.pak", "b.pak"}) {
        std::vector<std::string> compare = {"compare", At(archive), At("tree")};
        compare.insert(compare.begin() + 1, excluded.begin(), excluded.end());
        result = Zurpak(compare);
        EXPECT_EQ(result.mStatus, 0) << archive;
        EXPECT_EQ(result.mStdout, At("tree") + ": matches\n");
    }
    result = Zurpak(Bundle(excluded, Path("tree"), Path("tree")));
    ASSERT_EQ(result.mStatus, 0) << result.mStderr;
    ASSERT_EQ(Zurpak({"extract", At("dist/Example"), At("product")}).mStatus, 0);
    EXPECT_EQ(Zurpak({"list", At("product/Example.vst.pak")}).mStdout,
              "8\tContents/Info.plist\n0\tContents/Resources/\n");
}

// An archive made with -L compares equal to its source under compare -L, which holds what each
// link leads to against the archive; without -L each link is a difference, never followed.
TEST_F(PackingTest, CompareDereferencingFindsTheSourceOfCreateDereferencing)
{
    Put(Path("tree/versions/1/file"), "one");
    Put(Path("tree/versions/1/deep/more"), "more");
    fs::create_directory_symlink("versions/1", Path("tree/current"));
    fs::create_symlink("versions/1/file", Path("tree/latest"));
    ASSERT_EQ(Zurpak({"create", "-L", At("a.pak"), At("tree")}).mStatus, 0);
    ProgramResult result = Zurpak({"compare", "-L", At("a.pak"), At("tree")});
    EXPECT_EQ(result.mStatus, 0) << result.mStderr;
    EXPECT_EQ(result.mStdout, At("tree") + ": matches\n");
    result = Zurpak({"compare", At("a.pak"), At("tree")});
    EXPECT_EQ(result.mStatus, 1);
    EXPECT_EQ(result.mStdout, At("tree/current") + ": link\n" + At("tree/latest") + ": link\n" +
                                  At("tree") + ": 2 differences\n");
    // What a link leads to is compared as any file or folder.
    Put(Path("tree/versions/1/file"), "two");
    Put(Path("tree/versions/1/deep/extra"), "x");
    result = Zurpak({"compare", "-L", At("a.pak"), At("tree")});
    EXPECT_EQ(result.mStatus, 1);
    EXPECT_EQ(result.mStdout,
              At("tree/current/deep/extra") + ": extra\n" + At("tree/current/file") +
                  ": differs at byte 1\n" + At("tree/latest") + ": differs at byte 1\n" +
                  At("tree/versions/1/deep/extra") + ": extra\n" + At("tree/versions/1/file") +
                  ": differs at byte 1\n" + At("tree") + ": 5 differences\n");
}
