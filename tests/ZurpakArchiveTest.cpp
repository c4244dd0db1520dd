// Archives as they reach zurpak and zurinstall in the field: named by paths that are not
// archives, read through pipes, cut short, holding odd names, empty entries and data beyond
// 2 GiB. Each run is the built tool on a real file in a temporary folder.

// The build itself must pin these, before any header could choose them.
#if !defined(BOOST_FILESYSTEM_VERSION) || BOOST_FILESYSTEM_VERSION != 3
#error "every target is built with Boost.Filesystem's version 3"
#endif
#if !defined(_FILE_OFFSET_BITS) || _FILE_OFFSET_BITS != 64
#error "every target is built with 64-bit file offsets"
#endif

#include "ProductSupport.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <set>

using namespace ZurTest;
using Zur::Vorn::Pak::FileInfo;

namespace {

// With a 32-bit off_t the cast in WriteAt would mangle offsets such as 0xC0000000.
static_assert(sizeof(off_t) == 8, "offsets from 2 GiB up need a 64-bit off_t");

// Writes the bytes at the offset of a file, leaving a hole before them.
void WriteAt(const fs::path& path, std::uint64_t offset, const std::string& bytes)
{
    // Without O_TRUNC, repeated calls add pieces to the same file, which is how the sparse archive
    // below is put together.
    const int file = open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    ASSERT_GE(file, 0) << path;
    // pwrite takes its own offset, and a write past the end extends the file without storing the
    // gap. A short write fails the check too.
    ASSERT_EQ(pwrite(file, bytes.data(), bytes.size(), off_t(offset)), ssize_t(bytes.size()));
    close(file);
}

// What a command line names as an archive; "<(cat FILE)" is run by bash. `reason` is the
// system's reason it cannot be read.
struct Source {
    const char* what;
    std::string archive;
    std::string reason;
};

// A command on an archive, ARCHIVE standing for it, and its exit code when it cannot be read.
struct Command {
    std::vector<std::string> arguments;
    int status;
};

// The bash command line that runs zurpak ("$0") with the command, the source in its place.
std::string BashLine(const Command& command, const Source& source)
{
    std::string line = "exec \"$0\"";
    for (const std::string& argument : command.arguments)
        line +=
            " " + (argument == "ARCHIVE"
                       ? (source.archive[0] == '<' ? source.archive : "'" + source.archive + "'")
                       : "'" + argument + "'");
    return line;
}

class ZurpakArchiveTest : public InstallFixture {
protected:
    fs::path Path(const std::string& name) const { return mDir.Path() / name; }

    // The files NonArchives names, but the missing one.
    void PlantNonArchives() const
    {
        const std::string complete = MakeArchive({{"a", "1"}, {"b", "22"}});
        std::string truncated = complete;
        truncated.pop_back();
        WriteFile(Path("complete.pak"), complete);
        WriteFile(Path("truncated.pak"), truncated);
        fs::create_directories(Path("folder.pak"));
        ASSERT_EQ(mkfifo(Path("fifo.pak").c_str(), 0600), 0);
    }

    std::vector<Source> NonArchives() const
    {
        const std::string pipe =
            "is a pipe, which cannot be read at random offsets as an archive must be";
        return {
            {"a missing file", Path("missing.pak").string(), "No such file or directory"},
            {"a folder", Path("folder.pak").string(), "Is a directory"},
            {"a complete archive through a pipe", "<(cat " + Path("complete.pak").string() + ")",
             pipe},
            {"a truncated archive through a pipe", "<(cat " + Path("truncated.pak").string() + ")",
             pipe},
            {"a pipe nobody writes", Path("fifo.pak").string(), pipe},
        };
    }

    std::vector<Command> CommandsOnAnArchive() const
    {
        const std::string out = Path("out").string();
        return {
            {{"list", "ARCHIVE"}, 2},
            {{"list", "-l", "ARCHIVE"}, 2},
            {{"extract", "ARCHIVE", out}, 2},
            {{"check", "ARCHIVE"}, 2},
            {{"compare", "ARCHIVE", out}, 2},
            {{"verify", "ARCHIVE", "Example", Prefix("vpa"), Prefix("pak"), Prefix("vst"),
              Prefix("component"), Prefix("dpm")},
             2},
        };
    }

    // Every name in the test's folder. Names only: reading the FIFO would wait for a writer.
    std::set<std::string> Names() const
    {
        std::set<std::string> found;
        for (fs::recursive_directory_iterator at(mDir.Path()), end; at != end; ++at)
            found.insert(at->path().string());
        return found;
    }
};

} // namespace

TEST_F(ZurpakArchiveTest, ANameStartingWithASlashLandsInsideTheFolder)
{
    // Both tools expand below the folder whatever Boost's path rules would make of the name.
    WriteFile(Path("a.pak"), MakeArchive({{"/abs", "a"}, {"//twice/x", "x"}, {"/folder/", ""}}));
    const ProgramResult result = Zurpak({"extract", Path("a.pak").string(), Path("out").string()});
    EXPECT_EQ(result.mStatus, 0) << result.mStderr;
    EXPECT_EQ(Tree(Path("out")),
              (TreeMap{{"abs", "a"}, {"folder", "<dir>"}, {"twice", "<dir>"}, {"twice/x", "x"}}));
    EXPECT_EQ(Zurpak({"compare", Path("a.pak").string(), Path("out").string()}).mStatus, 0);

    Product product = SampleProduct();
    for (TestEntry& entry : product.mVst)
        entry.mPath = "/" + entry.mPath;
    WriteFile(mArchive, ProductArchive(product));
    const ProgramResult installed = Install(Arguments());
    EXPECT_EQ(installed.mStatus, 0) << installed.mStderr;
    EXPECT_EQ(Tree(Destination("vst")), BundleTree(SampleProduct().mVst));
    EXPECT_EQ(Tree(mTarget / "vst").size(), Tree(Destination("vst")).size() + 1);
}

TEST_F(ZurpakArchiveTest, DataFromTwoGibibytesUpIsReadWhereItLies)
{
    // A sparse archive of 4 GiB - 1 bytes: entries at 3 GiB and ending at the last byte the
    // format can address, and a small one right after the table.
    std::vector<FileInfo> records = {
        {"high", 0xC0000000u, 5}, {"low", 0, 3}, {"top", 0xFFFFFFF0u, 15}};
    records[1].mOffset = TableEnd(records);
    const fs::path archive = Path("big.pak");
    WriteAt(archive, 0, MakeRawArchive(3, records, "low"));
    WriteAt(archive, 0xC0000000u, "high!");
    WriteAt(archive, 0xFFFFFFF0u, "the last bytes.");
    ASSERT_EQ(fs::file_size(archive), 0xFFFFFFFFu);

    ProgramResult result = Zurpak({"list", "-l", archive.string()});
    EXPECT_EQ(result.mStatus, 0) << result.mStderr;
    EXPECT_EQ(result.mStdout, "5\t3221225472\thigh\n3\t" + std::to_string(records[1].mOffset) +
                                  "\tlow\n15\t4294967280\ttop\n");
    result = Zurpak({"check", archive.string()});
    EXPECT_EQ(result.mStatus, 0) << result.mStdout;
    result = Zurpak({"extract", archive.string(), Path("out").string()});
    EXPECT_EQ(result.mStatus, 0) << result.mStderr;
    EXPECT_EQ(Tree(Path("out")),
              (TreeMap{{"high", "high!"}, {"low", "low"}, {"top", "the last bytes."}}));
    result = Zurpak({"compare", archive.string(), Path("out").string()});
    EXPECT_EQ(result.mStatus, 0) << result.mStdout << result.mStderr;
    WriteFile(Path("out") / "top", "the last byteS.");
    result = Zurpak({"compare", archive.string(), Path("out").string()});
    EXPECT_EQ(result.mStatus, 1);
    EXPECT_NE(result.mStdout.find("/top: differs at byte "), std::string::npos) << result.mStdout;
}

TEST_F(ZurpakArchiveTest, WhatIsNoArchiveFileIsRefusedWithTheSystemsReason)
{
    // A missing file, a folder, a pipe with a writer (as a shell's process substitution gives
    // it) and one without: each command says why it cannot read it, and makes nothing.
    ASSERT_NO_FATAL_FAILURE(PlantNonArchives());
    const std::set<std::string> before = Names();
    for (const Source& source : NonArchives()) {
        for (const Command& command : CommandsOnAnArchive()) {
            SCOPED_TRACE(std::string(source.what) + ": " + command.arguments[0]);
            ProgramOptions limited;
            limited.mTimeLimit = 20;
            const ProgramResult result =
                RunProgram("/bin/bash", {"-c", BashLine(command, source), ZURPAK_PATH}, limited);
            EXPECT_EQ(result.mStatus, command.status);
            EXPECT_EQ(result.mStdout, "");
            const std::string named = source.archive[0] == '<' ? "/dev/fd/" : source.archive + ": ";
            EXPECT_EQ(result.mStderr.rfind("zurpak: " + named, 0), 0u) << result.mStderr;
            EXPECT_NE(result.mStderr.find(": cannot open: " + source.reason + "\n"),
                      std::string::npos)
                << result.mStderr;
            EXPECT_EQ(std::count(result.mStderr.begin(), result.mStderr.end(), '\n'), 1)
                << result.mStderr;
            EXPECT_EQ(Names(), before);
        }
    }
}

// What list cannot list as the archive has it is trouble, exit 2.
TEST_F(ZurpakArchiveTest, AListingOfATableCutShortListsWhatItReadAndSaysWhereItEnds)
{
    const std::string whole = MakeArchive({{"first", "1"}, {"second", "22"}, {"third", "333"}});
    const std::size_t secondRecord = 14 + 6 + 9;
    struct Case {
        const char* what;
        std::string bytes;
        std::string listed;
        std::string stderrText;
    };
    const std::vector<Case> cases = {
        {"whole", whole, "1\tfirst\n2\tsecond\n3\tthird\n", ""},
        {"cut inside the second name", whole.substr(0, secondRecord + 3), "1\tfirst\n",
         "the table is cut short at byte 32: 1 of 3 records listed"},
        {"cut inside the second record's numbers", whole.substr(0, secondRecord + 7 + 5),
         "1\tfirst\n", "the table is cut short at byte 41: 1 of 3 records listed"},
        {"cut right after the second record", whole.substr(0, secondRecord + 7 + 8),
         "1\tfirst\n2\tsecond\n", "the table is cut short at byte 44: 2 of 3 records listed"},
        {"more records announced than the file holds", MakeRawArchive(5, {{"only", 0, 0}}, ""),
         "0\tonly\n", "the table is cut short at byte 27: 1 of 5 records listed"},
        {"an empty name", MakeRawArchive(3, {{"b", 0, 0}, {"", 0, 0}, {"a", 0, 0}}, ""), "0\tb\n",
         "record 1 has an empty name, past which the table cannot be read: 1 of 3 records listed"},
        // The table whole, the data cut short: the entries are listed, and said to be missing
        // what check calls data outside the file.
        {"the last entry's data cut short", whole.substr(0, whole.size() - 1),
         "1\tfirst\n2\tsecond\n3\tthird\n", "record 2 \"third\": data outside the file"},
        {"two entries' data cut short", whole.substr(0, whole.size() - 4),
         "1\tfirst\n2\tsecond\n3\tthird\n",
         "record 1 \"second\": data outside the file (and 1 more record)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WriteFile(Path("a.pak"), c.bytes);
        const ProgramResult result = Zurpak({"list", Path("a.pak").string()});
        EXPECT_EQ(result.mStdout, c.listed);
        EXPECT_EQ(result.mStatus, c.stderrText.empty() ? 0 : 2);
        EXPECT_EQ(result.mStderr, c.stderrText.empty() ? ""
                                                       : "zurpak: " + Path("a.pak").string() +
                                                             ": " + c.stderrText + "\n");
    }
}

TEST_F(ZurpakArchiveTest, EntriesNamedDotNameTheFolderTheyStandIn)
{
    struct Case {
        const char* what;
        std::vector<TestEntry> entries;
        TreeMap tree;
    };
    const std::vector<Case> cases = {
        {"\".\" alone makes the folder", {{".", ""}}, {}},
        {"\"sub/.\" makes sub", {{"sub/.", ""}, {"f", "x"}}, {{"f", "x"}, {"sub", "<dir>"}}},
        {"with data, which is not read",
         {{"a/b/.", "ignored"}, {"./c", "c"}},
         {{"a", "<dir>"}, {"a/b", "<dir>"}, {"c", "c"}}},
        {"over a file's folder",
         {{"d/e", "e"}, {"d/.", ""}, {".", ""}},
         {{"d", "<dir>"}, {"d/e", "e"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(Path("out"));
        WriteFile(Path("a.pak"), MakeArchive(c.entries));
        ProgramResult result = Zurpak({"extract", Path("a.pak").string(), Path("out").string()});
        EXPECT_EQ(result.mStatus, 0) << result.mStderr;
        EXPECT_EQ(result.mStderr, "");
        EXPECT_TRUE(fs::is_directory(Path("out")));
        EXPECT_EQ(Tree(Path("out")), c.tree);
        result = Zurpak({"compare", Path("a.pak").string(), Path("out").string()});
        EXPECT_EQ(result.mStatus, 0) << result.mStdout << result.mStderr;
    }

    // The installer's bundles are expanded the same way: such a bundle is installed.
    Product product = SampleProduct();
    product.mVst.insert(product.mVst.begin(), {".", ""});
    product.mVst.push_back({"Contents/.", ""});
    product.mVst.push_back({"Contents/Empty/.", ""});
    WriteFile(mArchive, ProductArchive(product));
    const ProgramResult installed = Install(Arguments());
    EXPECT_EQ(installed.mStatus, 0) << installed.mStdout << installed.mStderr;
    TreeMap expected = BundleTree(SampleProduct().mVst);
    expected["Contents/Empty"] = "<dir>";
    EXPECT_EQ(Tree(Destination("vst")), expected);
    std::vector<std::string> verify = Arguments();
    verify.insert(verify.begin(), "verify");
    const ProgramResult verified = Zurpak(verify);
    EXPECT_EQ(verified.mStatus, 0) << verified.mStdout << verified.mStderr;
}

TEST_F(ZurpakArchiveTest, EmptyEntriesLieWhereTheirDataWouldBegin)
{
    // a (empty), b/ (an empty folder), c (3 bytes), d (empty): the table ends at 55.
    const fs::path tree = Path("tree");
    fs::create_directories(tree / "b");
    WriteFile(tree / "a", "");
    WriteFile(tree / "c", "ccc");
    WriteFile(tree / "d", "");
    const std::string listing = "0\t55\ta\n0\t55\tb/\n3\t55\tc\n0\t58\td\n";
    ASSERT_EQ(Zurpak({"create", Path("a.pak").string(), tree.string()}).mStatus, 0);
    EXPECT_EQ(Zurpak({"list", "-l", Path("a.pak").string()}).mStdout, listing);
    EXPECT_EQ(fs::file_size(Path("a.pak")), 58u);

    // Inside a product, for the nested archives and for the product's own empty pak file.
    for (const char* kind : {"vpa", "vst", "component", "dpm"})
        fs::create_directory_symlink(tree, Path(std::string("Example.") + kind));
    WriteFile(Path("Example.pak"), "");
    ASSERT_EQ(Zurpak({"bundle", Path("product").string(), "Example", "--vpa",
                      Path("Example.vpa").string(), "--pak", Path("Example.pak").string(), "--vst",
                      Path("Example.vst").string(), "--component",
                      Path("Example.component").string(), "--dpm", Path("Example.dpm").string()})
                  .mStatus,
              0);
    const ProgramResult product = Zurpak({"list", "-l", Path("product").string()});
    // Example.component.pak, Example.dpm.pak, Example.pak, Example.vpa.pak, Example.vst.pak.
    const std::uint64_t table = 14 + 21 + 15 + 11 + 15 + 15 + 5 * 9;
    EXPECT_EQ(product.mStdout, "58\t" + std::to_string(table) + "\tExample.component.pak\n58\t" +
                                   std::to_string(table + 58) + "\tExample.dpm.pak\n0\t" +
                                   std::to_string(table + 116) + "\tExample.pak\n58\t" +
                                   std::to_string(table + 116) + "\tExample.vpa.pak\n58\t" +
                                   std::to_string(table + 174) + "\tExample.vst.pak\n");
    ASSERT_EQ(Zurpak({"extract", Path("product").string(), Path("items").string()}).mStatus, 0);
    EXPECT_EQ(Zurpak({"list", "-l", (Path("items") / "Example.vst.pak").string()}).mStdout,
              listing);
}

TEST_F(ZurpakArchiveTest, CheckFindsABundleTheInstallerCannotExpand)
{
    // Each vst bundle here makes zurinstall report the item not found; check says why.
    const Product product = SampleProduct();
    const std::string nested = MakeArchive(product.mVst);
    struct Case {
        const char* what;
        std::string vst;
        std::string finding;
    };
    const std::vector<Case> cases = {
        {"a broken signature", "ZIPPAK" + nested.substr(6),
         "ARCHIVE > Example.vst.pak: header: bad signature\n"},
        {"cut to 10 bytes", nested.substr(0, 10), "ARCHIVE > Example.vst.pak: header cut short\n"},
        {"empty", "", "ARCHIVE > Example.vst.pak: header cut short\n"},
        {"no entry", MakeArchive({}),
         "ARCHIVE: record 4 \"Example.vst.pak\": the bundle's archive holds no entry that "
         "expansion makes: zurinstall cannot install the item\n"},
        {"only entries that are skipped", MakeArchive({{"../x", "x"}}),
         "ARCHIVE: record 4 \"Example.vst.pak\": the bundle's archive holds no entry that "
         "expansion makes: zurinstall cannot install the item\n"
         "ARCHIVE > Example.vst.pak: record 0 \"../x\": name has a \"..\" component\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PlantOldDestinations();
        WriteFile(mArchive, ProductArchiveWith(product, {{"vst", c.vst}}, EntryOrder::ByName));
        const ProgramResult result = Zurpak({"check", mArchive.string()});
        EXPECT_EQ(result.mStatus, 1);
        std::string expected = c.finding;
        for (std::string::size_type at; (at = expected.find("ARCHIVE")) != std::string::npos;)
            expected.replace(at, 7, mArchive.string());
        EXPECT_EQ(result.mStdout, expected);
        const ProgramResult installed = Install(Arguments());
        EXPECT_EQ(installed.mStatus, 8);
        EXPECT_EQ(installed.mStdout, "can't find vst");
        ExpectOld("vst");
    }

    // Outside a product, an entry whose name ends in .vst.pak is a file like any other.
    WriteFile(Path("plain.pak"), MakeArchive({{"Example.vst.pak", "just bytes"}}));
    const ProgramResult plain = Zurpak({"check", Path("plain.pak").string()});
    EXPECT_EQ(plain.mStatus, 0) << plain.mStdout;
}

TEST_F(ZurpakArchiveTest, ListAndCheckPrintNamesUnambiguously)
{
    WriteFile(Path("odd.pak"), MakeArchive({{"new\nline", "1"},
                                            {"tab\tname", "2"},
                                            {"back\\slash", "3"},
                                            {"colon: x", "4"},
                                            {"quote\"d", "5"},
                                            {"new\nline", "6"}}));
    ProgramResult result = Zurpak({"list", Path("odd.pak").string()});
    EXPECT_EQ(result.mStatus, 0);
    EXPECT_EQ(result.mStdout, "1\tback\\\\slash\n1\tcolon\\072 "
                              "x\n1\tnew\\nline\n1\tnew\\nline\n1\tquote\"d\n1\ttab\\tname\n");
    result = Zurpak({"check", Path("odd.pak").string()});
    EXPECT_EQ(result.mStatus, 1);
    EXPECT_EQ(result.mStdout,
              Path("odd.pak").string() + ": record 5 \"new\\nline\": duplicate name of record 0\n");
    WriteFile(Path("quoted.pak"), MakeArchive({{"quote\"d", "1"}, {"quote\"d", "2"}}));
    result = Zurpak({"check", Path("quoted.pak").string()});
    EXPECT_EQ(result.mStdout, Path("quoted.pak").string() +
                                  ": record 1 \"quote\\\"d\": duplicate name of record 0\n");
}

// zurinstall reads no archive another user owns or may write: check finds such an archive and
// verify says so, nothing matching, where the same archive of root's passes both.
TEST_F(ZurpakArchiveTest, CheckAndVerifyFindAnArchiveZurinstallWillNotRead)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "giving an archive to nobody or to nogroup needs root, as CI has";
    WriteFile(mArchive, ProductArchive(SampleProduct()));
    ASSERT_EQ(Install(Arguments()).mStatus, 0);
    const std::string archive = mArchive.string();
    struct Case {
        const char* what;
        uid_t owner;
        gid_t group;
        mode_t mode;
        int status; // of check and of verify
        std::string check, verify;
    };
    const std::string owned = archive + ": owned by another user: zurinstall will not read it\n";
    const std::string writable =
        archive + ": writable by another user: zurinstall will not read it\n";
    const std::vector<Case> cases = {
        {"root's", 0, 0, 0644, 0, archive + ": no problems found\n",
         "vpa: matches\npak: matches\nvst: matches\ncomponent: matches\ndpm: matches\n"},
        {"nobody's", NobodyUid(), 0, 0644, 1, owned, owned},
        {"root's, writable by the group nogroup", 0, NobodyGid(), 0664, 1, writable, writable},
#if defined(__linux__)
        {"root's, which an access list lets nobody write", 0, 0, 0644, 1, writable, writable},
#endif
    };
    std::vector<std::string> verify = Arguments();
    verify.insert(verify.begin(), "verify");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(chown(archive.c_str(), c.owner, c.group), 0);
        ASSERT_EQ(chmod(archive.c_str(), c.mode), 0);
        if (std::string(c.what).find("access list") != std::string::npos)
            GrantWriteByAccessList(mArchive, NobodyUid());
        const ProgramResult checked = Zurpak({"check", archive});
        EXPECT_EQ(checked.mStatus, c.status);
        EXPECT_EQ(checked.mStdout, c.check);
        EXPECT_EQ(checked.mStderr, "");
        const ProgramResult verified = Zurpak(verify);
        EXPECT_EQ(verified.mStatus, c.status);
        EXPECT_EQ(verified.mStdout, c.verify);
        EXPECT_EQ(verified.mStderr, "");
        // What they say is what zurinstall does: it installs nothing from such an archive.
        EXPECT_EQ(Install(Arguments()).mStatus, c.status == 0 ? 0 : 10);
    }
}
