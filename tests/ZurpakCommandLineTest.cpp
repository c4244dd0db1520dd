// What zurpak says, and where, when a command line is wrong or a file cannot be had; its help
// and version.
#include "ProductSupport.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

using namespace ZurTest;

namespace {

const char* const gCommands[] = {"create",  "bundle",  "list",   "check",
                                 "extract", "compare", "verify", "help"};

// The end of a usage error: the way to the help of the command it was met in, or of the tool.
std::string Usage(const std::string& command = "")
{
    return "; try 'zurpak " + (command.empty() ? "" : command + " ") + "--help'\n";
}

// What --version prints, as GNU tools print it: the version, then LICENSE's copyright line and
// the licence.
std::string VersionText(const std::string& tool)
{
    std::ifstream licence(ZUR_LICENSE_PATH);
    std::string line;
    while (std::getline(licence, line) && line.rfind("Copyright (c) ", 0) != 0) {
    }
    EXPECT_EQ(line.rfind("Copyright (c) ", 0), 0u) << "LICENSE has no copyright line";
    return tool + " " + ZUR_PROJECT_VERSION + "\n" + line + "\n" +
           "License: MIT (Expat)\n"
           "This is free software: you are free to change and redistribute it. There is NO "
           "WARRANTY.\n";
}

const std::string gEmptyDir = "zurpak: DIR: the name is empty (\".\" names the current folder)";
const std::string gNotAStream =
    "zurpak: -: an archive must be a seekable file, not standard input or output\n";

// A command line, run in a folder that holds the fixture of
// EachCommandLineGetsItsAnswerWhereItBelongs, and what it answers.
struct CommandLineCase {
    std::vector<std::string> arguments;
    int status;
    std::string stderrText;
    std::string stdoutText = "";
    TreeMap added = {}; // beside the fixture, which stays as it is
};

const std::vector<CommandLineCase> gCommandLines = {
    // Usage errors, in the tool's own words and never the parser's, with the way to the help
    // of the command they were met in.
    {{}, 2, "zurpak: no command given" + Usage()},
    {{"--foo"}, 2, "zurpak: unknown option: --foo" + Usage()},
    {{"-V"}, 2, "zurpak: unknown option: -V" + Usage()},
    {{"--foo", "list", "a.pak"}, 2, "zurpak: unknown option: --foo" + Usage()},
    {{"frobnicate"}, 2, "zurpak: unknown command: frobnicate" + Usage()},
    {{"frobnicate", "a.pak"}, 2, "zurpak: unknown command: frobnicate" + Usage()},
    {{"list", "-x", "a.pak"}, 2, "zurpak: unknown option: -x" + Usage("list")},
    {{"list", "a.pak", "--bogus"}, 2, "zurpak: unknown option: --bogus" + Usage("list")},
    {{"create"}, 2, "zurpak: missing argument: ARCHIVE" + Usage("create")},
    {{"create", "b.pak"}, 2, "zurpak: missing argument: DIR" + Usage("create")},
    {{"verify", "a.pak", "Example", "p/", "p/"},
     2,
     "zurpak: missing argument: VST_PREFIX" + Usage("verify")},
    {{"bundle", "p", "Example", "--vpa", "tree"},
     2,
     "zurpak: missing option: --pak" + Usage("bundle")},
    {{"bundle", "p", "Example", "--vpa"},
     2,
     "zurpak: option --vpa needs a value" + Usage("bundle")},
    {{"bundle", "p", "Example", "--vpa", "tree", "--vpa", "tree"},
     2,
     "zurpak: option --vpa given more than once" + Usage("bundle")},
    {{"check", "a.pak", "b"}, 2, "zurpak: unexpected argument: b" + Usage("check")},
    {{"extract", "a.pak", "out", "x"}, 2, "zurpak: unexpected argument: x" + Usage("extract")},
    {{"help", "bogus"}, 2, "zurpak: unknown command: bogus" + Usage("help")},
    {{"help", "list", "x"}, 2, "zurpak: unexpected argument: x" + Usage("help")},
    // An empty DIR would mean the current folder: refused before anything is touched.
    {{"extract", "a.pak", ""}, 2, gEmptyDir + Usage("extract")},
    {{"compare", "a.pak", ""}, 2, gEmptyDir + Usage("compare")},
    {{"create", "b.pak", ""}, 2, gEmptyDir + Usage("create")},
    // "-" is no archive: one cannot be read from standard input nor written to standard
    // output, and nothing is written for it.
    {{"list", "-"}, 2, gNotAStream},
    {{"check", "-"}, 2, gNotAStream},
    {{"extract", "-", "out"}, 2, gNotAStream},
    {{"compare", "-", "tree"}, 2, gNotAStream},
    {{"create", "-", "tree"}, 2, gNotAStream},
    {{"bundle", "-", "Example", "--vpa", "tree", "--pak", "tree/file", "--vst", "tree",
      "--component", "tree", "--dpm", "tree"},
     2,
     gNotAStream},
    // check: a file that cannot be opened is trouble, on stderr, as for compare.
    {{"check", "missing.pak"}, 2, "zurpak: missing.pak: cannot open: No such file or directory\n"},
    {{"compare", "missing.pak", "tree"},
     2,
     "zurpak: missing.pak: cannot open: No such file or directory\n"},
    {{"check", "tree/file"}, 1, "", "tree/file: header: bad signature\n"},
    {{"check", "empty.pak"}, 1, "", "empty.pak: header cut short\n"},
    // In record order, the record the table is cut in last.
    {{"check", "cut.pak"},
     1,
     "",
     "cut.pak: record 0 \"a\": data outside the file\n"
     "cut.pak: record 1 \"b\": data outside the file\n"
     "cut.pak: record 2 \"c\": data outside the file\n"
     "cut.pak: record 3 \"d\": table cut short\n"},
    {{"check", "a.pak"}, 0, "", "a.pak: no problems found\n"},
    // extract makes DIR as mkdir does: not its missing parents, nor below a file.
    {{"extract", "a.pak", "."}, 0, "", "", {{"f", "1"}}},
    {{"extract", "a.pak", "out"}, 0, "", "", {{"out", "<dir>"}, {"out/f", "1"}}},
    {{"extract", "a.pak", "out/"}, 0, "", "", {{"out", "<dir>"}, {"out/f", "1"}}},
    {{"extract", "a.pak", "tree"}, 0, "", "", {{"tree/f", "1"}}},
    {{"extract", "a.pak", "no/such/parent/x"},
     1,
     "zurpak: cannot make no/such/parent/x: No such file or directory\n"},
    {{"extract", "a.pak", "no/"}, 0, "", "", {{"no", "<dir>"}, {"no/f", "1"}}},
    {{"extract", "a.pak", "tree/file/x"}, 1, "zurpak: cannot make tree/file/x: Not a directory\n"},
    {{"extract", "a.pak", "tree/file"}, 1, "zurpak: tree/file: Not a directory\n"},
};

// The folder each command line runs in: archives whole, cut and empty, and a tree.
TreeMap CommandLineFixture()
{
    const std::string archive = MakeArchive({{"f", "1"}});
    // Four records whose data lies past the file's end, the table cut inside the fourth.
    const std::string cut =
        MakeArchive({{"a", "1"}, {"b", "2"}, {"c", "3"}, {"d", "4"}}).substr(0, 14 + 3 * 10 + 4);
    return {{"a.pak", archive},
            {"cut.pak", cut},
            {"empty.pak", ""},
            {"tree", "<dir>"},
            {"tree/file", "x"}};
}

} // namespace

TEST(ZurpakCommandLineTest, EachCommandLineGetsItsAnswerWhereItBelongs)
{
    const TreeMap fixture = CommandLineFixture();
    const std::vector<std::string> prefixes = {"p/", "p/", "p/", "p/", "p/"};
    std::vector<CommandLineCase> cases = gCommandLines;
    cases.push_back({{"--version"}, 0, "", VersionText("zurpak")});
    std::vector<std::string> verifyStream = {"verify", "-", "Example"};
    verifyStream.insert(verifyStream.end(), prefixes.begin(), prefixes.end());
    cases.push_back({verifyStream, 2, gNotAStream});
    // An unknown option is one in every command, said before anything the command misses.
    for (const char* command : gCommands)
        cases.push_back(
            {{command, "--bogus"}, 2, "zurpak: unknown option: --bogus" + Usage(command)});
    for (const CommandLineCase& c : cases) {
        std::string line = "zurpak";
        for (const std::string& argument : c.arguments)
            line += " '" + argument + "'";
        SCOPED_TRACE(line);
        TempDir dir;
        fs::create_directories(dir.Path() / "tree");
        for (const auto& [name, bytes] : fixture)
            if (bytes != "<dir>")
                WriteFile(dir.Path() / name, bytes);
        const ProgramResult result = Zurpak(c.arguments, {dir.Path().string()});
        EXPECT_EQ(result.mStatus, c.status);
        EXPECT_EQ(result.mStderr, c.stderrText);
        EXPECT_EQ(result.mStdout, c.stdoutText);
        TreeMap expected = fixture;
        expected.insert(c.added.begin(), c.added.end());
        EXPECT_EQ(Tree(dir.Path()), expected);
    }
}

TEST(ZurpakCommandLineTest, HelpShowsWhatHelpOptionShows)
{
    const ProgramResult tool = Zurpak({"--help"});
    ASSERT_EQ(tool.mStatus, 0);
    ProgramResult result = Zurpak({"help"});
    EXPECT_EQ(result.mStatus, 0);
    EXPECT_EQ(result.mStderr, "");
    EXPECT_EQ(result.mStdout, tool.mStdout);
    for (const char* command : gCommands) {
        SCOPED_TRACE(command);
        const ProgramResult own = Zurpak({command, "--help"});
        ASSERT_EQ(own.mStatus, 0);
        EXPECT_NE(own.mStdout, tool.mStdout);
        result = Zurpak({"help", command});
        EXPECT_EQ(result.mStatus, 0);
        EXPECT_EQ(result.mStderr, "");
        EXPECT_EQ(result.mStdout, own.mStdout);
    }
}

TEST(ZurpakCommandLineTest, BothToolsSayTheirVersionCopyrightAndLicence)
{
    for (const auto& [tool, path] : {std::pair<std::string, std::string>{"zurpak", ZURPAK_PATH},
                                     {"zurinstall", ZUR_INSTALL_PATH}}) {
        SCOPED_TRACE(tool);
        const ProgramResult result = RunProgram(path, {"--version"});
        EXPECT_EQ(result.mStatus, 0);
        EXPECT_EQ(result.mStderr, "");
        EXPECT_EQ(result.mStdout, VersionText(tool));
    }
}

TEST(ZurpakCommandLineTest, EachCommandsHelpShowsItsOwnExamples)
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
            examples = examples || line == "Example:" || line == "Examples:";
            if (line.rfind("  zurpak ", 0) != 0)
                continue;
            EXPECT_TRUE(examples) << line;
            EXPECT_EQ(line.rfind(std::string("  zurpak ") + command + " ", 0), 0u) << line;
            ++shown;
        }
        EXPECT_GT(shown, 0);
    }
    // The tool's own help shows a few and points to the commands'.
    const ProgramResult result = Zurpak({"--help"});
    EXPECT_EQ(result.mStatus, 0);
    EXPECT_NE(result.mStdout.find("\nExamples:\n  zurpak bundle "), std::string::npos)
        << result.mStdout;
    EXPECT_NE(result.mStdout.find("Each command's --help shows its own examples."),
              std::string::npos);
}

// DIR that cannot be had is all that extract says: not the entries skipped or too long before the
// first entry that would go in it, and nothing is made. As root for a file or a link in its
// place, as another user for a folder they may not write.
TEST(ZurpakCommandLineTest, ADestinationThatCannotBeHadIsTheOneThingExtractSays)
{
    struct Case {
        std::string dir;
        bool asNobody;
        std::string stderrText;
    };
    const std::vector<Case> cases = {
        {"tree/file", false, "zurpak: tree/file: Not a directory\n"},
        {"tree/to-file", false, "zurpak: tree/to-file: Not a directory\n"},
        {"tree/dangling", false, "zurpak: cannot make tree/dangling: Not a directory\n"},
        {"locked/x", true, "zurpak: cannot make locked/x: Permission denied\n"},
    };
    const std::string archive =
        MakeArchive({{"../up", "1"}, {std::string(5000, 'n'), "2"}, {"d/f", "3"}});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dir);
        TempDir dir;
        WriteFile(dir.Path() / "a.pak", archive);
        fs::create_directories(dir.Path() / "tree");
        WriteFile(dir.Path() / "tree" / "file", "x");
        fs::create_symlink("file", dir.Path() / "tree" / "to-file");
        fs::create_symlink("nowhere", dir.Path() / "tree" / "dangling");
        fs::create_directories(dir.Path() / "locked");
        fs::permissions(dir.Path() / "locked", fs::perms(0555));
        fs::permissions(dir.Path(), fs::perms(0755));
        const TreeMap before = Tree(dir.Path());
        ProgramOptions options{dir.Path().string()};
        // Root writes any folder: another user meets the fault, as an ordinary user's run of the
        // tests already does.
        if (c.asNobody && geteuid() == 0) {
            options.mUid = NobodyUid();
            options.mGid = NobodyGid();
        }
        const ProgramResult result = Zurpak({"extract", "a.pak", c.dir}, options);
        EXPECT_EQ(result.mStatus, 1);
        EXPECT_EQ(result.mStderr, c.stderrText);
        EXPECT_EQ(result.mStdout, "");
        EXPECT_EQ(Tree(dir.Path()), before);
    }
}
