// zurpak as release engineers use it; the library parts beneath it have their own tests.
#include "ProductSupport.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstring>
#include <functional>
#include <iterator>
#include <sstream>
#include <unistd.h>

using namespace ZurTest;

namespace {

// A bundle-like tree: nested folders, non-ASCII names, an empty folder, sizes across buffers.
void MakeBundle(const fs::path& root, unsigned seed = 1)
{
    // The sizes and names here are counted on elsewhere: CreateThenExtractGivesTheSameTree expects
    // exactly two records without data, and TheSameTreeAlwaysGivesTheSameBytes writes the same
    // tree out by hand, so a file added or changed here has to be followed there.
    fs::create_directories(root / "Contents" / "MacOS");
    // User is the one folder left without contents, so it needs a record of its own, named with a
    // trailing slash. The other folders get none: the names of the files below them imply them.
    fs::create_directories(root / "Contents" / "Resources" / "Pr\xC3\xA9sets" / "User");
    fs::create_directories(root / "Contents" / "Resources" / "ja.lproj");
    WriteFile(root / "Contents" / "Info.plist", "<plist/>");
    WriteFile(root / "Contents" / "MacOS" / "Example", PatternBytes(300000, seed));
    WriteFile(root / "Contents" / "Resources" / "Pr\xC3\xA9sets" /
                  "Caf\xC3\xA9 Cr\xC3\xA8me.preset",
              "gain=0.8");
    WriteFile(root / "Contents" / "Resources" / "ja.lproj" / "\xE6\x97\xA5\xE6\x9C\xAC.strings",
              "");
    // With the default seed of 1 this file gets seed 2 and Example seed 1, so the two differ in
    // content as well as in size.
    WriteFile(root / "Contents" / "Resources" / "Exactly64K", PatternBytes(65536, seed + 1));
}

// GoogleTest makes a new fixture object for each test, so each test starts with its own TempDir
// and may reuse names such as a.pak and out.
class ZurpakTest : public ::testing::Test {
protected:
    TempDir mDir;
    fs::path Path(const std::string& name) const { return mDir.Path() / name; }
};

} // namespace

TEST_F(ZurpakTest, CreateThenExtractGivesTheSameTree)
{
    MakeBundle(Path("tree"));
    ProgramResult result = Zurpak({"create", Path("a.pak").string(), Path("tree").string()});
    ASSERT_EQ(result.mStatus, 0) << result.mStderr;
    EXPECT_EQ(result.mStdout, "");
    // The folder out does not exist yet; extract has to make it.
    result = Zurpak({"extract", Path("a.pak").string(), Path("out").string()});
    ASSERT_EQ(result.mStatus, 0) << result.mStderr;
    EXPECT_EQ(Tree(Path("out")), Tree(Path("tree")));
    EXPECT_EQ(Zurpak({"check", Path("a.pak").string()}).mStatus, 0);
    // Records in byte-wise order, data contiguous right after the table, nothing after it.
    result = Zurpak({"list", "-l", Path("a.pak").string()});
    EXPECT_EQ(result.mStatus, 0);
    // Empty entries, the folder entry and the empty file, included: each lies where its data
    // would begin.
    std::istringstream lines(result.mStdout);
    // The table is taken to begin at byte 14, and tableEnd grows with the name and 9 more bytes a
    // record. MakeBundle's six names have 19, 22, 29, 47, 33 and 42 bytes, 192 in all, so the
    // table ends at 14 + 192 + 6 * 9 = 260.
    std::uint64_t size = 0, offset = 0, tableEnd = 14, next = 0;
    std::string name, previous;
    int empty = 0;
    // A line reads size, tab, offset, tab, name. The ignore(1) drops the second tab, and getline
    // takes the rest because a name may hold spaces, as the preset's does.
    while (lines >> size >> offset && std::getline(lines.ignore(1), name)) {
        // std::string compares its characters as unsigned bytes, so this is the byte-wise order,
        // with non-ASCII names after ASCII ones. Being strict, it also rules out a repeated name;
        // the first name is compared with the empty string.
        EXPECT_LT(previous, name);
        tableEnd += name.size() + 9;
        // While next is 0 there is no earlier record to follow on from, so the first offset is let
        // through here and checked against tableEnd after the loop.
        EXPECT_TRUE(next == 0 || offset == next) << name;
        next = offset + size;
        empty += size == 0;
        previous = name;
    }
    // User/ and the empty .strings file. They come last in byte order, so both have the offset 260
    // + 8 + 300000 + 65536 + 8 = 365812, which is also the size of the archive.
    EXPECT_EQ(empty, 2);
    EXPECT_NE(result.mStdout.find("\tContents/Resources/Pr\xC3\xA9sets/User/\n"),
              std::string::npos);
    // Info.plist sorts first and holds 8 bytes, so the listing has to begin with 8, tab, 260, tab.
    // Searching from index 2 passes over the tab after the size and finds the one after the
    // offset.
    EXPECT_EQ(result.mStdout.substr(0, result.mStdout.find('\t', 2) + 1),
              "8\t" + std::to_string(tableEnd) + "\t");
    EXPECT_EQ(fs::file_size(Path("a.pak")), next);
}

TEST_F(ZurpakTest, TheSameTreeAlwaysGivesTheSameBytes)
{
    MakeBundle(Path("one"));
    // The same content made in another order, at another time.
    fs::create_directories(Path("two") / "Contents" / "Resources" / "ja.lproj");
    WriteFile(Path("two") / "Contents" / "Resources" / "ja.lproj" /
                  "\xE6\x97\xA5\xE6\x9C\xAC.strings",
              "");
    // Seed 2 here and seed 1 for Example below are what MakeBundle uses for its default seed. With
    // others the archives would differ by content, and the test would say nothing about order or
    // time.
    WriteFile(Path("two") / "Contents" / "Resources" / "Exactly64K", PatternBytes(65536, 2));
    fs::create_directories(Path("two") / "Contents" / "Resources" / "Pr\xC3\xA9sets" / "User");
    WriteFile(Path("two") / "Contents" / "Resources" / "Pr\xC3\xA9sets" /
                  "Caf\xC3\xA9 Cr\xC3\xA8me.preset",
              "gain=0.8");
    fs::create_directories(Path("two") / "Contents" / "MacOS");
    WriteFile(Path("two") / "Contents" / "MacOS" / "Example", PatternBytes(300000, 1));
    WriteFile(Path("two") / "Contents" / "Info.plist", "<plist/>");
    for (const char* archive : {"1.pak", "1again.pak"})
        ASSERT_EQ(Zurpak({"create", Path(archive).string(), Path("one").string()}).mStatus, 0);
    ASSERT_EQ(Zurpak({"create", Path("2.pak").string(), Path("two").string()}).mStatus, 0);
    // Packing one tree twice shows that a run leaves no trace of itself in the archive; the
    // comparison after it shows the same for the order and time in which the files were made.
    EXPECT_EQ(ReadFile(Path("1.pak")), ReadFile(Path("1again.pak")));
    EXPECT_EQ(ReadFile(Path("1.pak")), ReadFile(Path("2.pak")));
}

TEST_F(ZurpakTest, LinksAndSpecialFilesAreRefusedUnlessDereferenced)
{
    MakeBundle(Path("tree"));
    fs::create_directories(Path("elsewhere"));
    WriteFile(Path("elsewhere") / "shared", "shared");
    fs::create_symlink(Path("elsewhere") / "shared", Path("tree") / "Contents" / "Link");
    fs::create_directory_symlink(Path("elsewhere"), Path("tree") / "Contents" / "Folder");

    // Without an option a link is refused wherever it leads, and the refusal comes with no archive
    // left behind.
    ProgramResult result = Zurpak({"create", Path("a.pak").string(), Path("tree").string()});
    EXPECT_EQ(result.mStatus, 1);
    EXPECT_NE(result.mStderr.find("is a symbolic link"), std::string::npos) << result.mStderr;
    EXPECT_FALSE(fs::exists(Path("a.pak")));

    // Both links lead outside the tree: -L refuses each, --follow-outside stores them.
    result = Zurpak({"create", "-L", Path("a.pak").string(), Path("tree").string()});
    EXPECT_EQ(result.mStatus, 1);
    const std::string outside = ": is a symbolic link that leads outside the tree (store what it "
                                "leads to with --follow-outside)\n";
    // The whole of stderr is compared: create goes on after the first refused link, so one run
    // names both, Folder before Link.
    EXPECT_EQ(result.mStderr,
              "zurpak: " + (Path("tree") / "Contents" / "Folder").string() + outside +
                  "zurpak: " + (Path("tree") / "Contents" / "Link").string() + outside);
    EXPECT_FALSE(fs::exists(Path("a.pak")));
    result = Zurpak({"create", "--follow-outside", Path("a.pak").string(), Path("tree").string()});
    ASSERT_EQ(result.mStatus, 0) << result.mStderr;
    ASSERT_EQ(Zurpak({"extract", Path("a.pak").string(), Path("out").string()}).mStatus, 0);
    EXPECT_EQ(ReadFile(Path("out") / "Contents" / "Link"), "shared");
    EXPECT_EQ(ReadFile(Path("out") / "Contents" / "Folder" / "shared"), "shared");

    // The two outside links are still in the tree, and they alone make -L exit with 1. So from
    // here on it is the message, not the status, that shows the added entry was noticed.
    fs::create_symlink(Path("nowhere"), Path("tree") / "Dangling");
    result = Zurpak({"create", "-L", Path("b.pak").string(), Path("tree").string()});
    EXPECT_EQ(result.mStatus, 1);
    EXPECT_NE(result.mStderr.find("leads nowhere"), std::string::npos) << result.mStderr;
    // Each added entry is taken away again before the next, so that a message can come from one
    // cause only.
    fs::remove(Path("tree") / "Dangling");

    // This link stays inside the tree, so the rule about outside links does not cover it. Followed
    // without a check for loops, it would lead back to Contents/Loop without end.
    fs::create_directory_symlink(Path("tree"), Path("tree") / "Contents" / "Loop");
    result = Zurpak({"create", "-L", Path("b.pak").string(), Path("tree").string()});
    EXPECT_EQ(result.mStatus, 1);
    EXPECT_NE(result.mStderr.find("loop"), std::string::npos) << result.mStderr;
    fs::remove(Path("tree") / "Contents" / "Loop");

    // Opening a FIFO for reading blocks until someone opens it for writing, and here nobody does.
    // The pipe has to be recognised by its type; a plain blocking open would hang the test.
    ASSERT_EQ(mkfifo((Path("tree") / "pipe").c_str(), 0600), 0);
    result = Zurpak({"create", "-L", Path("b.pak").string(), Path("tree").string()});
    EXPECT_EQ(result.mStatus, 1);
    EXPECT_NE(result.mStderr.find("pipe: is not a regular file"), std::string::npos)
        << result.mStderr;
    EXPECT_FALSE(fs::exists(Path("b.pak")));
}

TEST_F(ZurpakTest, AFailedCreateLeavesNoPartialArchive)
{
    MakeBundle(Path("tree"));
    // The earlier archive under the same name stays as it was.
    fs::create_directories(Path("out"));
    WriteFile(Path("out") / "a.pak", "earlier archive");
    // The run below may be under another user, who has to pass through the temporary folder and be
    // able to create files in out. Otherwise create would fail over the archive and not over the
    // unreadable file, which is the case wanted here.
    fs::permissions(mDir.Path(), fs::perms(0755));
    fs::permissions(Path("out"), fs::perms(0777));
    fs::permissions(Path("tree") / "Contents" / "MacOS" / "Example", fs::perms(0));
    // Root reads files whatever their mode, so mode 0 would not stop it. Run by root, the test
    // hands zurpak to the nobody user; run by anyone else, the default options will do, as mode 0
    // shuts out the owner too.
    ProgramOptions asNobody;
    if (geteuid() == 0) {
        asNobody.mUid = NobodyUid();
        asNobody.mGid = NobodyGid();
    }
    ProgramResult result =
        Zurpak({"create", (Path("out") / "a.pak").string(), Path("tree").string()}, asNobody);
    EXPECT_EQ(result.mStatus, 1);
    EXPECT_NE(result.mStderr.find("Example: Permission denied"), std::string::npos)
        << result.mStderr;
    // Comparing the whole folder catches a leftover temporary file under another name as well as a
    // change to a.pak.
    EXPECT_EQ(Tree(Path("out")), (TreeMap{{"a.pak", "earlier archive"}}));

    // Example has to be readable again, or the two failures below could come from it and not from
    // the missing folder and the size limit.
    fs::permissions(Path("tree") / "Contents" / "MacOS" / "Example", fs::perms(0644));
    result = Zurpak({"create", (Path("missing") / "a.pak").string(), Path("tree").string()});
    EXPECT_EQ(result.mStatus, 1);
    EXPECT_NE(result.mStderr.find("cannot create"), std::string::npos) << result.mStderr;

    // A write that fails half-way: a file size limit below the archive's size.
    result =
        Zurpak({"create", (Path("out") / "a.pak").string(), Path("tree").string()}, {"", 100000});
    // The limit of 100000 bytes is passed within Example's 300000. A write over the limit raises
    // SIGXFSZ, which by default ends the process, so an orderly exit with 1 and a message depends
    // on that signal not being left to its default.
    EXPECT_EQ(result.mStatus, 1);
    EXPECT_NE(result.mStderr.find("cannot write"), std::string::npos) << result.mStderr;
    EXPECT_EQ(Tree(Path("out")), (TreeMap{{"a.pak", "earlier archive"}}));
}

TEST_F(ZurpakTest, CheckEndsOnArchivesThatContainThemselves)
{
    WriteFile(Path("a.pak"), SelfContainingArchive());
    const ProgramResult result = Zurpak({"check", Path("a.pak").string()});
    // What check finds wrong in an archive goes to stdout with status 1, whereas list answers a
    // file it cannot read as an archive with status 2 and a line on stderr.
    EXPECT_EQ(result.mStatus, 1);
    EXPECT_NE(result.mStdout.find(Path("a.pak").string() +
                                  ": record 0 \"self\": data overlaps the header and table\n"),
              std::string::npos)
        << result.mStdout;
}

TEST_F(ZurpakTest, ListAndExtractReportWhatTheyMeet)
{
    // The table order is b, a, ../evil, while the listing comes out in byte order, where the dot
    // sorts before the letters. list shows the unsafe name as it stands; it is extract that
    // refuses to use it.
    WriteFile(Path("a.pak"), MakeArchive({{"b", "22"}, {"a", "1"}, {"../evil", "x"}}));
    ProgramResult result = Zurpak({"list", Path("a.pak").string()});
    EXPECT_EQ(result.mStatus, 0);
    EXPECT_EQ(result.mStdout, "1\t../evil\n1\ta\n2\tb\n");

    result = Zurpak({"extract", Path("a.pak").string(), Path("out").string()});
    // A skipped name is a warning and not a failure: the other entries are written and the status
    // stays 0.
    EXPECT_EQ(result.mStatus, 0);
    EXPECT_NE(result.mStderr.find("zurpak: warning: skipped \"../evil\""), std::string::npos)
        << result.mStderr;
    EXPECT_EQ(Tree(Path("out")), (TreeMap{{"a", "1"}, {"b", "22"}}));
    // This is where ../evil would land if it were joined to out as it stands.
    EXPECT_FALSE(fs::exists(Path("evil")));

    std::string cut = MakeArchive({{"a", "1"}, {"b", "22"}});
    // The lost byte is the last of b's data, so the table is whole and a is complete. Extract has
    // to write a, leave no part of b, and exit with 2.
    cut.pop_back();
    WriteFile(Path("cut.pak"), cut);
    // An archive that does not expand in full is trouble, as it is for compare.
    result = Zurpak({"extract", Path("cut.pak").string(), Path("out2").string()});
    EXPECT_EQ(result.mStatus, 2);
    EXPECT_NE(result.mStderr.find("cut short at entry \"b\""), std::string::npos) << result.mStderr;
    EXPECT_EQ(Tree(Path("out2")), (TreeMap{{"a", "1"}}));

    for (const std::string& bytes :
         {std::string(), MakeArchive({}, 2), std::string("not an archive at all")}) {
        WriteFile(Path("bad.pak"), bytes);
        result = Zurpak({"list", Path("bad.pak").string()});
        EXPECT_EQ(result.mStatus, 2);
        // The message is compared in full, so the three kinds of unreadable input, an empty file
        // among them, are reported alike.
        EXPECT_EQ(result.mStderr,
                  "zurpak: " + Path("bad.pak").string() + ": not a valid archive\n");
    }
    EXPECT_EQ(Zurpak({"list", Path("missing").string()}).mStatus, 2);
    EXPECT_EQ(Zurpak({"extract", Path("missing").string(), Path("out3").string()}).mStatus, 2);
    // When the archive cannot be opened, the destination is not made either.
    EXPECT_FALSE(fs::exists(Path("out3")));
}

TEST_F(ZurpakTest, ListPrintsInNameOrderWhateverTheTableOrder)
{
    // One archive and what list must print for it, without and with -l. The text in trouble
    // follows "zurpak: " and the archive's path on stderr; left empty, it means a silent run with
    // status 0, otherwise the status is 2 and the records that could be read are still listed.
    struct Case {
        const char* what;
        std::string archive;
        std::string listed;
        std::string withOffsets;
        std::string trouble;
    };
    // Offsets follow from the table: 14 bytes, then 9 and the name for each record. In the first
    // case 14 + 7 * 9 + 11 = 88, so the first b lies at 88, the second at 90 and a at 97, though a
    // is listed first. In the last case two records end at 14 + 2 * 10 = 34; the third announced
    // one would start there but finds just the three data bytes, hence byte 37.
    const std::vector<Case> cases = {
        {"records out of order, a name repeated apart: one name's records in table order",
         MakeArchive({{"b", "22"},
                      {"a/c", ""},
                      {"b", "333"},
                      {"a-", "4444"},
                      {"a", "1"},
                      {"\xC3\xA9", ""},
                      {"b", ""}}),
         "1\ta\n4\ta-\n0\ta/c\n2\tb\n3\tb\n0\tb\n0\t\xC3\xA9\n",
         "1\t97\ta\n4\t93\ta-\n0\t90\ta/c\n2\t88\tb\n3\t90\tb\n0\t98\tb\n0\t98\t\xC3\xA9\n", ""},
        {"records in order, as zurpak writes them, a name repeated",
         MakeArchive({{"a", "1"},
                      {"a-", ""},
                      {"a/c", "22"},
                      {"b", "333"},
                      {"b", ""},
                      {"\xC3\xA9", "4444"}}),
         "1\ta\n0\ta-\n2\ta/c\n3\tb\n0\tb\n4\t\xC3\xA9\n",
         "1\t78\ta\n0\t79\ta-\n2\t79\ta/c\n3\t81\tb\n0\t84\tb\n4\t84\t\xC3\xA9\n", ""},
        {"a table cut short", MakeRawArchive(3, {{"b", 34, 2}, {"a", 36, 1}}, "221"),
         "1\ta\n2\tb\n", "1\t36\ta\n2\t34\tb\n",
         ": the table is cut short at byte 37: 2 of 3 records listed\n"},
    };
    for (const Case& c : cases) {
        WriteFile(Path("a.pak"), c.archive);
        // The order, the message and the status may not depend on -l; it adds the offset column
        // and nothing else.
        for (const bool offsets : {false, true}) {
            const ProgramResult result =
                Zurpak(offsets ? std::vector<std::string>{"list", "-l", Path("a.pak").string()}
                               : std::vector<std::string>{"list", Path("a.pak").string()});
            EXPECT_EQ(result.mStdout, offsets ? c.withOffsets : c.listed) << c.what;
            EXPECT_EQ(result.mStderr,
                      c.trouble.empty() ? "" : "zurpak: " + Path("a.pak").string() + c.trouble)
                << c.what;
            EXPECT_EQ(result.mStatus, c.trouble.empty() ? 0 : 2) << c.what;
        }
    }
}

TEST_F(ZurpakTest, UsageErrorsExitWithTwo)
{
    for (const std::vector<std::string>& arguments :
         std::vector<std::vector<std::string>>{{},
                                               {"frobnicate"},
                                               {"create"},
                                               {"create", "a.pak"},
                                               {"list", "-x", "a.pak"},
                                               {"bundle", "a", "B", "--vpa", "x"}}) {
        const ProgramResult result = Zurpak(arguments);
        // The first case has no arguments, and arguments[0] on an empty vector would be undefined,
        // so the label is guarded.
        EXPECT_EQ(result.mStatus, 2) << (arguments.empty() ? "" : arguments[0]);
        EXPECT_EQ(result.mStdout, "");
        EXPECT_FALSE(result.mStderr.empty());
    }
    for (const std::vector<std::string>& arguments :
         std::vector<std::vector<std::string>>{{"--help"}, {"check", "--help"}, {"--version"}}) {
        const ProgramResult result = Zurpak(arguments);
        // Help that was asked for is a result, on stdout with status 0. The usage errors above are
        // the reverse: stdout stays empty, so a script reading it never takes an error text for
        // output.
        EXPECT_EQ(result.mStatus, 0);
        EXPECT_FALSE(result.mStdout.empty());
    }
}

TEST_F(ZurpakTest, BothToolsTellTheProjectVersion)
{
    // The first line; the copyright and licence lines after it, see ZurpakCommandLineTest.
    EXPECT_EQ(
        Zurpak({"--version"}).mStdout.rfind(std::string("zurpak ") + ZUR_PROJECT_VERSION + "\n", 0),
        0u);
    ProgramResult result = RunProgram(ZUR_INSTALL_PATH, {"--version"});
    EXPECT_EQ(result.mStatus, 0);
    // rfind with position 0 can match only at the start, so a result of 0 means "begins with". The
    // newline after the version ends the line there; the --help check below leaves it out, so more
    // may follow on that line.
    EXPECT_EQ(result.mStdout.rfind(std::string("zurinstall ") + ZUR_PROJECT_VERSION + "\n", 0), 0u)
        << result.mStdout;
    result = RunProgram(ZUR_INSTALL_PATH, {"--help"});
    EXPECT_EQ(result.mStatus, 0);
    EXPECT_EQ(result.mStdout.rfind(std::string("zurinstall ") + ZUR_PROJECT_VERSION, 0), 0u)
        << result.mStdout;
    EXPECT_NE(result.mStdout.find("usage: zurinstall ARCHIVE BASENAME VPA_PREFIX"),
              std::string::npos);
    // Any other short command line is still a usage error, and touches nothing.
    for (const std::vector<std::string>& arguments :
         std::vector<std::vector<std::string>>{{"--versions"}, {"--help", "x"}, {}}) {
        // The third argument makes the empty temporary folder the working directory, so a file
        // written under a relative name would show up in the is_empty check at the end.
        result = RunProgram(ZUR_INSTALL_PATH, arguments, {mDir.Path().string()});
        // zurinstall answers a usage error with 12, where zurpak uses 2.
        EXPECT_EQ(result.mStatus, 12);
        EXPECT_EQ(result.mStdout, "");
    }
    EXPECT_TRUE(fs::is_empty(mDir.Path()));
}

TEST_F(ZurpakTest, ABundleInstallsEndToEnd)
{
    for (const char* kind : {"vpa", "vst", "component", "dpm"})
        MakeBundle(Path(std::string("src/Example.") + kind), unsigned(std::strlen(kind)));
    // The --pak part is a single file and not a folder. It goes in under its own name and must
    // come out byte for byte, whereas the other four parts are trees.
    WriteFile(Path("src/Example.pak"), PatternBytes(5000, 9));
    fs::create_directories(Path("inst"));
    ProgramResult result =
        Zurpak({"bundle", Path("inst/Example").string(), "Example", "--vpa",
                Path("src/Example.vpa").string(), "--pak", Path("src/Example.pak").string(),
                "--vst", Path("src/Example.vst").string(), "--component",
                Path("src/Example.component").string(), "--dpm", Path("src/Example.dpm").string()});
    ASSERT_EQ(result.mStatus, 0) << result.mStderr;
    result = Zurpak({"list", Path("inst/Example").string()});
    // The size of the packed component is not known here, so the first line is compared from its
    // first tab on: its name has to be Example.component.pak, and the rest of the text is compared
    // with itself.
    EXPECT_EQ(result.mStdout.substr(result.mStdout.find('\t')),
              "\tExample.component.pak\n" + result.mStdout.substr(result.mStdout.find('\n') + 1));
    EXPECT_NE(result.mStdout.find("5000\tExample.pak\n"), std::string::npos);
    EXPECT_EQ(Zurpak({"check", Path("inst/Example").string()}).mStatus, 0);

    // The slash belongs to the prefix: the checks below append a file name straight to it. The
    // same prefix is given five times, so everything installed lands in one folder.
    const std::string prefix = Path("root").string() + "/";
    fs::create_directories(prefix);
    result = RunProgram(ZUR_INSTALL_PATH, {Path("inst/Example").string(), "Example", prefix, prefix,
                                           prefix, prefix, prefix});
    EXPECT_EQ(result.mStatus, 0) << result.mStderr;
    EXPECT_EQ(ReadFile(prefix + "Example.log"), gSuccessLog);
    for (const char* kind : {"vpa", "vst", "component", "dpm"})
        EXPECT_EQ(Tree(prefix + "Example." + kind), Tree(Path(std::string("src/Example.") + kind)))
            << kind;
    EXPECT_EQ(ReadFile(prefix + "Example.pak"), PatternBytes(5000, 9));
}

// Extraction over names planted in the folder beforehand: each case plants, extracts, and says
// what the folder holds afterwards and what is reported.
namespace {

// The dest map uses the notation of Tree, where a link shows as "<link>" and a folder as "<dir>".
// In stderrText the word DEST stands for the destination path, which is not known until the test
// makes its folder.
struct ExtractCase {
    const char* what;
    std::function<void(const fs::path& dest, const fs::path& outside)> plant;
    std::vector<TestEntry> entries;
    int status;
    TreeMap dest; // what the folder holds afterwards
    std::string stderrText;
};
// Two rules run through the cases. What stands at an entry's own name is replaced, link or not,
// and the status is 0. A link or a file where one of the entry's parent folders must be is left
// alone, that entry is refused and the status is 1, while other entries are still written, as
// "after" is in the first case.
const std::vector<ExtractCase> gExtractCases = {
    {"a link to an outside folder, then an entry below it",
     [](const fs::path& dest, const fs::path&) {
         // A relative link is resolved from the folder it lies in, so from dest this reaches the
         // sibling folder outside. Written through it, sub/new.txt would become outside/new.txt.
         fs::create_directory_symlink("../outside", dest / "sub");
     },
     {{"sub/new.txt", "new"}, {"after", "a"}},
     1,
     {{"sub", "<link>"}, {"after", "a"}},
     "cannot write \"sub/new.txt\" below DEST: sub: is a symbolic link\n"},
    {"a link to an outside file at an entry's name",
     [](const fs::path& dest, const fs::path&) {
         fs::create_symlink("../outside/victim.txt", dest / "v");
     },
     {{"v", "new"}},
     0,
     {{"v", "new"}},
     ""},
    {"a dangling link at an entry's name",
     [](const fs::path& dest, const fs::path&) {
         // Creating a file through a dangling link makes the file it points to, so a plain open
         // for writing at d would put created.txt into outside.
         fs::create_symlink("../outside/created.txt", dest / "d");
     },
     {{"d", "new"}},
     0,
     {{"d", "new"}},
     ""},
    {"a link to the folder itself, and a link to its parent through it",
     [](const fs::path& dest, const fs::path&) {
         fs::create_directory_symlink(".", dest / "current");
         fs::create_directory_symlink("current/..", dest / "parent");
     },
     {{"parent/outside/escape.txt", "new"}, {"current/x", "x"}},
     1,
     {{"current", "<link>"}, {"parent", "<link>"}},
     "cannot write \"current/x\" below DEST: current: is a symbolic link\n"},
    {"a folder entry over a link",
     [](const fs::path& dest, const fs::path&) {
         fs::create_directory_symlink("../outside", dest / "sub");
     },
     {{"sub/deeper/", ""}},
     1,
     {{"sub", "<link>"}},
     "cannot write \"sub/deeper/\" below DEST: sub: is a symbolic link\n"},
    {"a hard link to an outside file",
     [](const fs::path& dest, const fs::path& outside) {
         // Both names share one inode, so truncating and rewriting h in place would change
         // victim.txt as well. The entry has to become a new file that takes over the name.
         fs::create_hard_link(outside / "victim.txt", dest / "h");
     },
     {{"h", "new"}},
     0,
     {{"h", "new"}},
     ""},
    {"a file where a folder must be",
     [](const fs::path& dest, const fs::path&) { WriteFile(dest / "f", "file"); },
     {{"f/inner", "new"}},
     1,
     {{"f", "file"}},
     "cannot write \"f/inner\" below DEST: f: is not a folder\n"},
};

} // namespace

TEST_F(ZurpakTest, ExtractNeverWritesOutsideTheFolder)
{
    for (const ExtractCase& c : gExtractCases) {
        SCOPED_TRACE(c.what);
        // A folder for each case, as the cases use the same names and what one plants must not be
        // there for the next. The folders dest and outside have to be siblings for the planted
        // "../outside" links to resolve.
        TempDir dir;
        const fs::path outside = dir.Path() / "outside";
        const fs::path dest = dir.Path() / "dest";
        fs::create_directories(outside);
        fs::create_directories(dest);
        WriteFile(outside / "victim.txt", "keep");
        // Planting comes after victim.txt is written, because a hard link needs an existing file,
        // and before extract runs.
        c.plant(dest, outside);
        WriteFile(dir.Path() / "a.pak", MakeArchive(c.entries));
        const ProgramResult result =
            Zurpak({"extract", (dir.Path() / "a.pak").string(), dest.string()});
        EXPECT_EQ(result.mStatus, c.status) << result.mStderr;
        EXPECT_EQ(Tree(outside), (TreeMap{{"victim.txt", "keep"}}));
        EXPECT_EQ(Tree(dest), c.dest);
        std::string expected = c.stderrText;
        // Puts the real path in place of the four letters of DEST and adds the program's name in
        // front, giving for instance zurpak: cannot write "f/inner" below, then the path of dest,
        // then f: is not a folder.
        if (const auto at = expected.find("DEST"); at != std::string::npos)
            expected = "zurpak: " + expected.replace(at, 4, dest.string());
        // A search and not an equality, since a run may report more than one entry: the case with
        // current and parent has two refused entries and names one message.
        EXPECT_NE(result.mStderr.find(expected), std::string::npos) << result.mStderr;
    }
}

TEST_F(ZurpakTest, ExtractIntoALinkedFolderAndAfterAFailedWrite)
{
    // The folder named on the command line may itself be a link: the user chose it.
    fs::create_directories(Path("real"));
    fs::create_directory_symlink(Path("real"), Path("named"));
    WriteFile(Path("a.pak"),
              MakeArchive({{"Contents/large", PatternBytes(200000)}, {"Contents/small", "s"}}));
    ProgramResult result = Zurpak({"extract", Path("a.pak").string(), Path("named").string()});
    EXPECT_EQ(result.mStatus, 0) << result.mStderr;
    // The files arrive behind the link, in real. Only the destination itself may be a link; those
    // below it are refused, as the cases above show.
    EXPECT_EQ(Tree(Path("real")), (TreeMap{{"Contents", "<dir>"},
                                           {"Contents/large", PatternBytes(200000)},
                                           {"Contents/small", "s"}}));

    // A write cut by a file size limit leaves no partial file.
    ProgramOptions limited;
    // This lies between the sizes of the two entries, so large, with 200000 bytes, fails part-way
    // and small still fits. Extract has to carry on after the failure, write small and exit with
    // 1.
    limited.mFileSizeLimit = 102400;
    result = Zurpak({"extract", Path("a.pak").string(), Path("out").string()}, limited);
    EXPECT_EQ(result.mStatus, 1);
    EXPECT_EQ(result.mStderr, "zurpak: cannot write \"Contents/large\" below " +
                                  Path("out").string() + ": File too large\n");
    EXPECT_EQ(Tree(Path("out")), (TreeMap{{"Contents", "<dir>"}, {"Contents/small", "s"}}));
}

TEST_F(ZurpakTest, ALargeTreeIsPackedWithAFewDescriptors)
{
    // 5,000 files in 100 folders, packed under a limit of 40 descriptors: each file is opened
    // from its tree's root when its bytes are written, not from a descriptor kept for it.
    for (int folder = 0; folder < 100; ++folder) {
        fs::create_directories(Path("tree") / ("d" + std::to_string(folder)));
        // Each file holds its own number, from 0 to 4999, so contents swapped between two files
        // would show when the trees are compared.
        for (int file = 0; file < 50; ++file)
            WriteFile(Path("tree") / ("d" + std::to_string(folder)) / ("f" + std::to_string(file)),
                      std::to_string(folder * 50 + file));
    }
    // The temporary folder becomes the working directory, which is why the command can say a.pak
    // and tree without a path.
    ProgramOptions limited{mDir.Path().string()};
    limited.mTimeLimit = 60;
    // The argument after the script becomes $0, so the path of zurpak needs no quoting inside the
    // script. The limit set by ulimit is inherited through exec, and as exec replaces the shell,
    // the status is that of zurpak itself.
    ProgramResult result = RunProgram(
        "/bin/bash", {"-c", "ulimit -n 40 && exec \"$0\" create a.pak tree", ZURPAK_PATH}, limited);
    ASSERT_EQ(result.mStatus, 0) << result.mStderr;
    result = Zurpak({"extract", Path("a.pak").string(), Path("out").string()});
    ASSERT_EQ(result.mStatus, 0) << result.mStderr;
    EXPECT_EQ(Tree(Path("out")), Tree(Path("tree")));
}

#if defined(__linux__)
// A new tree costs one opening a folder where a folder is made: in a folder the walk made itself
// nothing stands that it did not put there, so it makes the next folder before it looks for one.
// A chain of 1,000 folders with a file in each, listed deepest first as create lists it,
// extracted into a new folder under strace, which counts every openat: each folder opened once
// going down and once climbing back to it by "..", each file once, and a few more for the archive
// and the destination, where looking for each folder first would open one more a folder.
TEST_F(ZurpakTest, ExtractingAChainOpensEachNewFolderOnceEachWay)
{
    ASSERT_TRUE(fs::exists("/usr/bin/strace")) << "strace is installed by scripts/install-deps.sh";
    constexpr int depth = 1000;
    fs::path folder = Path("tree");
    fs::create_directory(folder);
    // Each level adds 2 bytes to the path, 2,000 in all, which leaves room under the 4,096-byte
    // path limit of Linux for the test to make and read the chain by whole paths.
    for (int level = 1; level <= depth; ++level) {
        folder /= "d";
        fs::create_directory(folder);
        WriteFile(folder / "f", std::to_string(level));
    }
    ASSERT_EQ(Zurpak({"create", Path("chain.pak").string(), Path("tree").string()}).mStatus, 0);
    const fs::path counts = Path("counts");
    ProgramOptions limited;
    limited.mTimeLimit = 60;
    // With -c strace counts the calls and does not print them, -f takes in child processes, and -o
    // sends the table to a file, apart from what zurpak writes to stderr.
    const ProgramResult result =
        RunProgram("/usr/bin/strace",
                   {"-f", "-qq", "-c", "-e", "trace=openat", "-o", counts.string(),
                    // LeakSanitizer cannot work under ptrace; the other sanitizers can.
                    "-E", "ASAN_OPTIONS=detect_leaks=0", ZURPAK_PATH, "extract",
                    Path("chain.pak").string(), Path("out").string()},
                   limited);
    ASSERT_EQ(result.mStatus, 0) << result.mStderr;
    EXPECT_EQ(Tree(Path("out")), Tree(Path("tree")));
    // strace's table: calls in its fourth column, the call's name in its last.
    std::istringstream table(ReadFile(counts));
    // Stays at -1 if no openat row is found, which the lower bound below then reports.
    long openings = -1;
    for (std::string line; std::getline(table, line);) {
        std::istringstream fields(line);
        std::vector<std::string> words{std::istream_iterator<std::string>(fields), {}};
        // The errors column is blank when no call failed, so a row has five or six words. The
        // count is the fourth either way, but the name has to be taken from the end.
        if (words.size() >= 5 && words.back() == "openat")
            openings = std::stol(words[3]);
    }
    // Read from the table at all, and within what the chain needs.
    EXPECT_GE(openings, 2 * depth);
    // Going down, climbing back and the files take 1,000 openings each, 3,000 in all, and 50 are
    // left for the rest. Looking for each folder first would add another 1,000 and go well past
    // 3,050.
    EXPECT_LE(openings, 3 * depth + 50);
}
#endif
