// What zurpak says, and where, when a command line is wrong or a file cannot be had; its help;
// and an archive written into the folder it packs.
#include "ProductSupport.h"

#include <gtest/gtest.h>

#include <sstream>

using namespace ZurTest;

namespace {

// Runs zurpak on real command lines in temporary folders and compares its exit status, its output
// and the files it leaves with what is expected. The tests share no state beyond this list of
// commands, which drives the help test. The packing tests run the same command twice over its own
// output and require identical bytes, so an archive that took itself in would show as a
// difference.
const char* const gCommands[] = {"create", "bundle", "list", "check", "extract", "compare", "verify"};

} // namespace

// Each case starts from a new copy of the fixture and ends with a look at the whole tree, so a
// refused command that still made or changed something fails even when its message is right.
TEST(ZurpakVoiceTest, EachCommandLineGetsItsAnswerWhereItBelongs)
{
    const std::string usage = "; try 'zurpak --help'\n";
    const std::string emptyDir = "zurpak: DIR: the name is empty (\".\" names the current folder)" + usage;
    const std::string archive = MakeArchive({{"f", "1"}});
    // Has to mirror what the loop below writes to disk: a folder is entered as "<dir>", a file as
    // its content.
    const TreeMap fixture = {{"a.pak", archive}, {"tree", "<dir>"}, {"tree/file", "x"}};
    struct Case {
        std::vector<std::string> arguments;
        // 0 is success, 1 a problem found in a file that could be read, such as a bad signature,
        // and 2 a usage error or a file that cannot be opened.
        int status;
        std::string stderrText;
        // Left out, it still demands an empty standard output; it does not skip the comparison.
        std::string stdoutText = "";
        TreeMap added = {}; // beside the fixture, which stays as it is
    };
    const std::vector<Case> cases = {
        // Usage errors, CLI11's own among them, in one voice, with the way to the help.
        {{}, 2, "zurpak: A subcommand is required" + usage},
        {{"--foo"}, 2, "zurpak: unknown option: --foo" + usage},
        {{"--foo", "list", "a.pak"}, 2, "zurpak: unknown option: --foo" + usage},
        {{"-x"}, 2, "zurpak: unknown option: -x" + usage},
        {{"frobnicate"}, 2, "zurpak: unknown command: frobnicate" + usage},
        {{"create"}, 2, "zurpak: ARCHIVE is required" + usage},
        {{"create", "b.pak"}, 2, "zurpak: DIR is required" + usage},
        {{"check", "a.pak", "b"}, 2, "zurpak: The following argument was not expected: b" + usage},
        {{"list", "-x", "a.pak"}, 2, "zurpak: The following argument was not expected: -x" + usage},
        {{"bundle", "p", "Example", "--vpa", "tree"}, 2, "zurpak: --pak is required" + usage},
        // An empty DIR would mean the current folder: refused before anything is touched.
        {{"extract", "a.pak", ""}, 2, emptyDir},
        {{"compare", "a.pak", ""}, 2, emptyDir},
        {{"create", "b.pak", ""}, 2, emptyDir},
        // check: a file that cannot be opened is trouble, on stderr, as for compare.
        {{"check", "missing.pak"}, 2, "zurpak: missing.pak: cannot open: No such file or directory\n"},
        {{"compare", "missing.pak", "tree"}, 2, "zurpak: missing.pak: cannot open: No such file or directory\n"},
        {{"check", "tree/file"}, 1, "", "tree/file: header: bad signature\n"},
        {{"check", "a.pak"}, 0, "", "a.pak: no problems found\n"},
        {{"extract", "a.pak", "."}, 0, "", "", {{"f", "1"}}},
        {{"extract", "a.pak", "out"}, 0, "", "", {{"out", "<dir>"}, {"out/f", "1"}}},
    };
    for (const Case& c : cases) {
        std::string line = "zurpak";
        for (const std::string& argument : c.arguments)
            line += " '" + argument + "'";
        SCOPED_TRACE(line);
        TempDir dir;
        fs::create_directories(dir.Path() / "tree");
        WriteFile(dir.Path() / "tree" / "file", "x");
        WriteFile(dir.Path() / "a.pak", archive);
        const ProgramResult result = Zurpak(c.arguments, {dir.Path().string()});
        EXPECT_EQ(result.mStatus, c.status);
        EXPECT_EQ(result.mStderr, c.stderrText);
        EXPECT_EQ(result.mStdout, c.stdoutText);
        TreeMap expected = fixture;
        // insert keeps the value of a key already present, so a case can add paths but not excuse
        // a changed fixture file. Extracting into "out" adds two paths to the fixture's three, and
        // exactly those five must be there.
        expected.insert(c.added.begin(), c.added.end());
        EXPECT_EQ(Tree(dir.Path()), expected);
    }
}

TEST(ZurpakVoiceTest, EachCommandsHelpShowsItsOwnExamples)
{
    for (const char* command : gCommands) {
        SCOPED_TRACE(command);
        const ProgramResult result = Zurpak({command, "--help"});
        EXPECT_EQ(result.mStatus, 0);
        EXPECT_EQ(result.mStderr, "");
        std::istringstream lines(result.mStdout);
        std::string line;
        bool examples = false;
        int shown = 0;
        while (std::getline(lines, line)) {
            // Stays true once a heading has been met, so an example printed above the heading
            // fails below.
            examples = examples || line == "Example:" || line == "Examples:";
            // rfind from position 0 can match only at the start of the line, which makes it a
            // prefix test.
            if (line.rfind("  zurpak ", 0) != 0)
                continue;
            EXPECT_TRUE(examples) << line;
            // The space after the command keeps a longer word that merely begins with its name
            // from passing.
            EXPECT_EQ(line.rfind(std::string("  zurpak ") + command + " ", 0), 0u) << line;
            ++shown;
        }
        // Without this, a help text with no example lines would pass, as the loop would have
        // checked nothing.
        EXPECT_GT(shown, 0);
    }
    // The tool's own help shows a few and points to the commands'.
    const ProgramResult result = Zurpak({"--help"});
    EXPECT_EQ(result.mStatus, 0);
    // The leading newline makes the heading start a line, and a bundle example must follow it
    // directly.
    EXPECT_NE(result.mStdout.find("\nExamples:\n  zurpak bundle "), std::string::npos) << result.mStdout;
    EXPECT_NE(result.mStdout.find("Each command's --help shows its own examples."), std::string::npos);
}

// Packs three times to the same path: with no archive there yet, over the first result, and with a
// copy of that result beside "f".
TEST(ZurpakVoiceTest, AnArchiveInsideTheFolderItPacksIsNeverPackedAgain)
{
    const std::vector<std::pair<const char*, std::string>> cases = {
        {"at the folder's top", "tree/a.pak"},
        {"alone in a folder of its own, which stays an empty folder", "tree/sub/a.pak"},
        {"beside other files", "tree/x/a.pak"},
    };
    for (const auto& [what, archive] : cases) {
        SCOPED_TRACE(what);
        TempDir dir;
        fs::create_directories(dir.Path() / "tree" / "sub");
        fs::create_directories(dir.Path() / "tree" / "x");
        WriteFile(dir.Path() / "tree" / "x" / "f", "data");
        // Empty at first, so it is listed with size 0; later it takes the archive's own bytes.
        WriteFile(dir.Path() / "tree" / "x" / "copy.pak", "");
        const ProgramOptions inDir{dir.Path().string()};
        // Each entry's size and name, as list shows them.
        const auto listed = [&] {
            const ProgramResult result = Zurpak({"list", archive}, inDir);
            EXPECT_EQ(result.mStatus, 0) << result.mStderr;
            return result.mStdout;
        };
        // A failed ASSERT leaves the whole test, so the cases after it do not run.
        ASSERT_EQ(Zurpak({"create", archive, "tree"}, inDir).mStatus, 0);
        // Has to be read now, since the next run writes to the same path.
        const std::string first = ReadFile(dir.Path() / archive);
        // "sub/" is listed though nothing is in it, and "x/f" has size 4 for the four bytes of
        // "data". The archive's own name must be missing in all three cases.
        EXPECT_EQ(listed(), "0\tsub/\n0\tx/copy.pak\n4\tx/f\n");
        // Again, over the first archive, which now stands inside the folder.
        ProgramResult result = Zurpak({"create", archive, "tree"}, inDir);
        ASSERT_EQ(result.mStatus, 0) << result.mStderr;
        EXPECT_EQ(ReadFile(dir.Path() / archive), first);
        // A copy of it is another file, of the same size: that one is packed.
        WriteFile(dir.Path() / "tree" / "x" / "copy.pak", first);
        result = Zurpak({"create", archive, "tree"}, inDir);
        ASSERT_EQ(result.mStatus, 0) << result.mStderr;
        // The copy was written before this run, so its size is that of the first archive, not of
        // the one just made.
        EXPECT_EQ(listed(), "0\tsub/\n" + std::to_string(first.size()) + "\tx/copy.pak\n4\tx/f\n");
    }
}

// The archive is written to Example.vpa/Example, inside the folder given as --vpa, so the second
// run finds the first result among the files it collects.
TEST(ZurpakVoiceTest, AProductArchiveInsideABundleItPacksIsNeverPackedAgain)
{
    TempDir dir;
    for (const char* kind : {"vpa", "vst", "component", "dpm"}) {
        fs::create_directories(dir.Path() / (std::string("Example.") + kind) / "Contents");
        // Each bundle's file holds its own kind as text, so the four bundles differ in content.
        WriteFile(dir.Path() / (std::string("Example.") + kind) / "Contents" / "Info.plist", kind);
    }
    // The pak item is a plain file, where the other four are folders.
    WriteFile(dir.Path() / "Example.pak", "pak");
    const std::vector<std::string> bundle = {"bundle", "Example.vpa/Example", "Example", "--vpa", "Example.vpa",
                                             "--pak", "Example.pak", "--vst", "Example.vst", "--component",
                                             "Example.component", "--dpm", "Example.dpm"};
    const ProgramOptions inDir{dir.Path().string()};
    ASSERT_EQ(Zurpak(bundle, inDir).mStatus, 0);
    const std::string first = ReadFile(dir.Path() / "Example.vpa" / "Example");
    const ProgramResult result = Zurpak(bundle, inDir);
    ASSERT_EQ(result.mStatus, 0) << result.mStderr;
    // Had the second run packed the first archive, the vpa bundle would hold one more file and the
    // bytes would differ.
    EXPECT_EQ(ReadFile(dir.Path() / "Example.vpa" / "Example"), first);
}
