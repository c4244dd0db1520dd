// zurpak plan, run as a person runs it before zurinstall: what the run would do and each trap
// of the seven arguments, said in advance, with nothing changed on disk.
#include "ProductSupport.h"

#include <gtest/gtest.h>

#include <random>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

using namespace ZurTest;

namespace {

// Each test writes a product archive, asks plan about it and compares the printed text with lines
// built by the helpers below. Tree snapshots taken before and after show that plan left the disk
// alone, and some tests then run the real installation to see that it does what plan said.
class PlanTest : public InstallFixture {
protected:
    void SetUp() override
    {
        InstallFixture::SetUp();
        WriteFile(mArchive, ProductArchive(mProduct));
    }

    // The arguments go through unchanged after the word plan, so a test can hand the same vector
    // to Plan and to Install and compare the two. An option such as --json has to stand first in
    // the vector, ahead of the archive.
    ProgramResult Plan(const std::vector<std::string>& arguments) const
    {
        std::vector<std::string> command = {"plan"};
        command.insert(command.end(), arguments.begin(), arguments.end());
        return Zurpak(command);
    }

    // The three lines of an item that zurinstall places, with what stands there.
    std::string ItemLines(const char* kind, const std::string& stands = "nothing") const
    {
        // The pak item is a single file, so its entry is already named Example.pak. The others are
        // nested archives and get a second ending: vpa gives Example.vpa.pak.
        const std::string entry =
            std::string("Example.") + kind + (std::string(kind) == "pak" ? "" : ".pak");
        return std::string(kind) + ": entry \"" + entry + "\": whole\n" + kind + ": destination " +
               Destination(kind).string() + ": " + stands + "\n" + kind + ": placed by rename\n";
    }

    // The two lines that open plan's output. The staging folder is printed with a final slash,
    // which mStaging lacks, and the log lies at the vpa prefix, not beside the archive.
    std::string Head() const
    {
        return "staging folder: " + mStaging.string() + "/\nlog: " + Prefix("vpa") +
               "Example.log\n";
    }

    // A trap a user met: how it is set up, and the status and the line plan gives of it.
    struct TrapCase {
        const char* what;
        // Called only after the fixture has been set up for the case, since it alters files or
        // permissions there. It returns the seven arguments to give to plan.
        std::function<std::vector<std::string>()> arrange;
        // The status is 0 where the run would still install every item despite the warning, and 1
        // where it would not.
        int status;
        std::string line;
    };

    // The arguments are the archive, the product name and then one prefix for each item in the
    // order of gKinds, so index 4 is the vst prefix. The paths are worked out once, before the
    // loop that sets each case up, so they hold only as long as the fixture's folder keeps its
    // name.
    std::vector<TrapCase> TrapCases() const
    {
        const fs::path longer = mInst / "Example.zip";
        return {
            {"an archive name of 11 bytes",
             [this, longer] {
                 // The expected staging folder is what is left when 7 bytes are cut from the end
                 // of the path and "Example Temporary/" is added. Example.zip has 11 bytes, so
                 // "Exam" stays and the name becomes "ExamExample Temporary/", while a name of 7
                 // bytes leaves just the folder.
                 fs::copy_file(mArchive, longer, fs::copy_options::overwrite_existing);
                 std::vector<std::string> arguments = Arguments();
                 arguments[0] = longer.string();
                 return arguments;
             },
             0,
             "warning: the archive's file name is 11 bytes, not 7: " + longer.string() +
                 ": the staging folder is " + (mInst / "ExamExample Temporary/").string()},
            {"a prefix without its final slash",
             [this, longer] {
                 std::vector<std::string> arguments = Arguments();
                 // A prefix is joined to the item's name as plain text. Without the slash, "vst"
                 // and "Example.vst" give "vstExample.vst" in the parent folder, which exists, so
                 // the item is still installed and the status is 0.
                 arguments[4] = (mTarget / "vst").string();
                 return arguments;
             },
             0,
             "warning: a prefix without a final \"/\": " + (mTarget / "vst").string() +
                 ": the vst item becomes " + (mTarget / "vstExample.vst").string() + ", not " +
                 Destination("vst").string()},
            {"a destination folder that does not exist",
             [this, longer] {
                 fs::remove_all(mTarget / "component");
                 return Arguments();
             },
             1,
             "warning: a destination folder is missing: " + (mTarget / "component").string() +
                 ": the run would wait 10 s for the item and end with 11"},
            {"an archive another user may write",
             [this, longer] {
                 fs::permissions(mArchive, fs::perms(0666));
                 return Arguments();
             },
             1,
             "warning: the archive would not be read: " + mArchive.string() +
                 ": writable by another user: zurinstall installs nothing from it"},
            {"a staging folder in a folder others may write",
             [this, longer] {
                 // Only the folder around the archive is opened to others here; the archive keeps
                 // its own permissions, so this warning is met apart from the one about a writable
                 // archive.
                 fs::permissions(mInst, fs::perms(0777));
                 return Arguments();
             },
             0,
             "warning: the staging folder lands in a folder another user may write: " +
                 mInst.string() + ": zurinstall stages there all the same, in a folder of its own"},
        };
    }

    Product mProduct = SampleProduct();
};

TEST_F(PlanTest, AGoodProductInstallsEveryItemAndNothingChanges)
{
    // The snapshot covers the whole test folder, so a staging folder, a log or a lock left behind
    // by plan would show up as a difference.
    const TreeMap before = Tree(mDir.Path());
    ProgramResult result = Plan(Arguments());
    EXPECT_EQ(result.mStatus, 0) << result.mStderr;
    std::string expected = Head();
    for (const char* kind : gKinds)
        expected += ItemLines(kind);
    EXPECT_EQ(result.mStdout, expected + "zurinstall would install every item\n");
    EXPECT_EQ(result.mStderr, "");
    EXPECT_EQ(Tree(mDir.Path()), before);

    // An earlier installation, a link at one name: each said, and still nothing changes.
    ASSERT_EQ(Install(Arguments()).mStatus, 0);
    fs::remove_all(Destination("dpm"));
    // The link leads to the test's own folder, so anything written through it would also change
    // the tree compared at the end.
    fs::create_directory_symlink(mDir.Path(), Destination("dpm"));
    const TreeMap installed = Tree(mDir.Path());
    result = Plan(Arguments());
    EXPECT_EQ(result.mStatus, 0) << result.mStderr;
    expected = Head();
    for (const char* kind : {"vpa", "pak", "vst", "component"})
        expected += ItemLines(kind, "an earlier item");
    // The dpm item comes last in gKinds, so its differing lines can simply be added after the loop
    // over the other four.
    expected += ItemLines("dpm", "a link, replaced, never followed");
    EXPECT_EQ(result.mStdout, expected + "zurinstall would install every item\n");
    EXPECT_EQ(Tree(mDir.Path()), installed);
}

// What stands at a name where the other kind of item must stand, or another user's link there:
// plan says zurinstall replaces it, and zurinstall does, without following the link.
TEST_F(PlanTest, WhatStandsInTheWayIsSaidAsZurinstallMeetsIt)
{
    const bool root = geteuid() == 0;
    // The vst item is a bundle and needs a folder, so a file is put in its place; the pak item is
    // a file, so it gets a folder.
    WriteFile(Destination("vst"), "a file");
    fs::create_directory(Destination("pak"));
    // With a file inside, the folder cannot be taken away by a plain rmdir, and rename cannot put
    // a file over a folder at all.
    WriteFile(Destination("pak") / "kept", "inside");
    fs::create_directory_symlink(mDir.Path(), Destination("dpm"));
    // Only root can give a link to another user; as anyone else it stays the run's own.
    if (root) {
        // lchown changes the owner of the link itself. chown would follow it and give the test's
        // own folder away.
        ASSERT_EQ(lchown(Destination("dpm").c_str(), NobodyUid(), NobodyGid()), 0);
    }
    const TreeMap before = Tree(mDir.Path());
    const ProgramResult result = Plan(Arguments());
    EXPECT_EQ(result.mStatus, 0) << result.mStderr;
    std::string expected =
        Head() + ItemLines("vpa") + ItemLines("pak", "a folder where a file must be, replaced") +
        ItemLines("vst", "a file where a folder must be, replaced") + ItemLines("component") +
        ItemLines("dpm", std::string(root ? "another user's link" : "a link") +
                             ", replaced, never followed");
    EXPECT_EQ(result.mStdout, expected + "zurinstall would install every item\n");
    EXPECT_EQ(Tree(mDir.Path()), before);

    // The same arguments now go to the real program, with the obstacles still standing. The checks
    // after it compare contents, so an obstacle merely left in place would not pass for an
    // installed item.
    const ProgramResult installed = Install(Arguments());
    EXPECT_EQ(installed.mStatus, 0) << installed.mStderr;
    EXPECT_EQ(ReadFile(Destination("pak")), mProduct.mPak);
    EXPECT_EQ(Tree(Destination("vst")), BundleTree(mProduct.mVst));
    EXPECT_EQ(Tree(Destination("dpm")), BundleTree(mProduct.mDpm));
}

// Each trap a user met: the line that says it, the status, and nothing changed.
TEST_F(PlanTest, EachTrapIsSaidBeforeTheRun)
{
    for (const TrapCase& trap : TrapCases()) {
        SCOPED_TRACE(trap.what);
        // gtest has already called SetUp once for the test, but every pass ends by removing the
        // whole folder, so each case has to build its own again.
        SetUp();
        const std::vector<std::string> arguments = trap.arrange();
        // Taken after arrange, so the changes that make up the trap are not counted against plan.
        const TreeMap before = Tree(mDir.Path());
        const ProgramResult result = Plan(arguments);
        EXPECT_EQ(result.mStatus, trap.status) << result.mStdout << result.mStderr;
        // The line breaks on both sides make this a match of the whole line; a warning with more
        // text before or after it would fail.
        EXPECT_NE(result.mStdout.find("\n" + trap.line + "\n"), std::string::npos)
            << result.mStdout;
        EXPECT_EQ(Tree(mDir.Path()), before);
        // Puts back the ordinary permissions that the last trap widens before the folder is
        // removed for the next pass.
        fs::permissions(mInst, fs::perms(0755));
        fs::remove_all(mDir.Path());
    }
}

// A nested archive zurinstall would expand only in part makes that item fail: plan says so of
// the item, and does not promise every item.
TEST_F(PlanTest, ADamagedNestedArchiveIsSaidAndTheItemFails)
{
    const std::string nestedVst = MakeArchive(mProduct.mVst);
    const struct {
        const char* kind;
        std::string bytes;
        // The text expected after the entry's name in place of "whole". It need not begin with
        // "damaged": an archive that is sound but yields nothing has wording of its own.
        std::string state;
        // The status of the real run tells which item failed: 6 for vpa, 8 for vst, 9 for
        // component and 10 for dpm in these cases.
        int installStatus;
    } cases[] = {
        {"vst", nestedVst.substr(0, nestedVst.size() - 10),
         "damaged: cut short at entry \"Contents/MacOS/Example\"", 8},
        {"vst", nestedVst.substr(0, 14 + 5), "damaged: cut short at entry \"Conte\"", 8},
        {"component", "not an archive", "damaged: not an archive", 9},
        {"dpm", MakeArchive({{std::string(300, 'n'), "x"}}),
         "damaged: entry \"" + std::string(300, 'n') + "\" cannot be written: File name too long",
         10},
        {"vpa", MakeArchive({{"../outside", "x"}}), "holds no entry that expansion makes", 6},
    };
    for (const auto& damaged : cases) {
        SCOPED_TRACE(damaged.state);
        // An earlier installation, which the failed item keeps, so that the run waits for none.
        PlantOldDestinations();
        // Only the damaged item's bytes are swapped; the other four stay whole and must still be
        // reported so.
        WriteFile(mArchive, ProductArchiveWith(mProduct, {{damaged.kind, damaged.bytes}}));
        const ProgramResult result = Plan(Arguments());
        EXPECT_EQ(result.mStatus, 1) << result.mStderr;
        std::string expected = Head();
        for (const char* kind : gKinds) {
            std::string lines = ItemLines(kind, "an earlier item");
            // The 8 is the length of ": whole" with its line break. The entry line comes first of
            // the three, so the first match is the one to change, and the destination and rename
            // lines stay as they are.
            if (kind == std::string(damaged.kind))
                lines.replace(lines.find(": whole\n"), 8, ": " + damaged.state + "\n");
            expected += lines;
        }
        EXPECT_EQ(result.mStdout, expected + "zurinstall would not install every item\n");
        EXPECT_EQ(result.mStderr, "");
        // plan gives the same status 1 for each of these cases, while the real run has one for
        // each item. ExpectOld then checks that the earlier item was kept.
        EXPECT_EQ(Install(Arguments()).mStatus, damaged.installStatus);
        ExpectOld(damaged.kind);
    }
}

// --json, for a calling installer's script: the same facts as one JSON object, every path's
// bytes as they are (a quote, a backslash, a control byte, a byte that is no UTF-8, and UTF-8).
TEST_F(PlanTest, JsonSaysTheSameFactsWithEveryByteOfAPath)
{
    // The name is made of a letter, a quote, a backslash, the control byte 0x01, the lone byte
    // 0xff and a valid two-byte UTF-8 character. Linux allows any byte in a name but a slash and a
    // zero.
    const std::string odd = "v\"\\\x01\xff\xc3\xa9";
    fs::create_directory(mTarget / odd);
    const std::string nestedVst = MakeArchive(mProduct.mVst);
    WriteFile(mArchive, ProductArchiveWith(mProduct, {{"vst", nestedVst.substr(0, 14 + 5)}}));
    std::vector<std::string> arguments = Arguments();
    arguments[4] = (mTarget / odd).string() + "/";
    // Leaving out the final slash here puts one warning into the object, next to the damaged vst
    // item, so that both lists have something to show.
    arguments[5] = (mTarget / "component").string();
    const std::string oddInJson = "v\\\"\\\\\\u0001\\udcff\xc3\xa9";
    // Builds one item's object from pieces already escaped for JSON. The name brings its own
    // leading slash, so that the component item can go without one, and the damage comes with its
    // quotes on; an empty damage means a whole entry and a null in the object.
    const auto item = [this](const std::string& kind, const std::string& folder,
                             const std::string& name, const std::string& damage) {
        return "{\"name\":\"" + kind + "\",\"entry\":\"Example." + kind +
               (kind == "pak" ? "" : ".pak") + "\",\"entry_state\":\"" +
               (damage.empty() ? "whole\",\"damage\":null" : "damaged\",\"damage\":" + damage) +
               ",\"destination\":\"" + (mTarget / folder).string() + name +
               "\",\"stands\":\"nothing\",\"placed_by_rename\":true,\"not_placed_because\":null}";
    };
    const std::string expected =
        "{\"staging_folder\":\"" + mStaging.string() + "/\",\"log\":\"" + Prefix("vpa") +
        "Example.log\",\"items\":[" + item("vpa", "vpa", "/Example.vpa", "") + "," +
        item("pak", "pak", "/Example.pak", "") + "," +
        item("vst", oddInJson, "/Example.vst", "\"cut short at entry \\\"Conte\\\"\"") + "," +
        item("component", "component", "Example.component", "") + "," +
        item("dpm", "dpm", "/Example.dpm", "") +
        "],\"warnings\":[{\"what\":\"a prefix without a final \\\"/\\\"\",\"path\":\"" +
        (mTarget / "component").string() + "\",\"reason\":\"the component item becomes " +
        (mTarget / "componentExample.component").string() + ", not " +
        Destination("component").string() +
        "\"}],\"installs_every_item\":false,\"verdict\":\"zurinstall would not install every "
        "item\"}\n";
    std::vector<std::string> command = {"--json"};
    command.insert(command.end(), arguments.begin(), arguments.end());
    ProgramResult result = Plan(command);
    EXPECT_EQ(result.mStatus, 1) << result.mStderr;
    EXPECT_EQ(result.mStdout, expected);
    EXPECT_EQ(result.mStderr, "");

    // Trouble is said on stderr alone, with no object a script could take for a plan.
    command[1] = (mInst / "missing").string();
    result = Plan(command);
    // Status 2 sets trouble apart from status 1, which still comes with a complete plan.
    EXPECT_EQ(result.mStatus, 2);
    EXPECT_EQ(result.mStdout, "");
    EXPECT_NE(result.mStderr, "");
}

// A rename does not leave its file system: a destination on another one is never placed.
TEST_F(PlanTest, ADestinationOnAnotherFileSystemCannotBePlaced)
{
    struct stat here {};
    struct stat shm {};
    // The test needs two file systems, told apart by their device numbers. Where /dev/shm is
    // missing, not writable or on the same device as the test's folder, there is nothing to show
    // and it is skipped.
    if (stat(mDir.Path().c_str(), &here) != 0 || stat("/dev/shm", &shm) != 0 ||
        here.st_dev == shm.st_dev || access("/dev/shm", W_OK) != 0)
        GTEST_SKIP() << "needs a writable /dev/shm on another file system than the test's folder";
    // mkdtemp writes the chosen letters over the X's, so this has to be an array of its own and
    // not a pointer to a literal.
    char name[] = "/dev/shm/zurplan.XXXXXX";
    ASSERT_NE(mkdtemp(name), nullptr);
    const fs::path other = name;
    std::vector<std::string> arguments = Arguments();
    // Only the dpm prefix, the last argument, moves to the other file system; the staging folder
    // stays where it was.
    arguments[6] = other.string() + "/";
    const ProgramResult result = Plan(arguments);
    EXPECT_EQ(result.mStatus, 1);
    EXPECT_NE(result.mStdout.find("\ndpm: cannot be placed: its folder " + other.string() +
                                  " is on another file system than the staging folder\n"),
              std::string::npos)
        << result.mStdout;
    // This folder lies outside mDir, so removing the test's own folder would not take it along.
    fs::remove_all(other);
}

} // namespace

namespace {

// Random path plans, of the shapes users give: a folder of each item's own, one folder for all,
// a prefix without its final "/", a deeper folder, relative paths, archive names of other
// lengths. plan says what zurinstall then does, remove takes away what it installed, and the
// paths each names are those zurinstall used.
class PathPlanAgreementTest : public ::testing::Test {
protected:
    struct Round {
        std::string mArchive;
        std::vector<std::string> mArguments;
    };

    // Half the rounds name everything from the root and half relative to the working folder. The
    // name Example stands twice in the list, so about half the archives have the 7-byte name and
    // the rest have 11 or 2 bytes.
    Round RandomRound(std::mt19937& random) const
    {
        const std::string root = random() % 2 ? (mDir.Path() / "t").string() : "t";
        const std::vector<std::string> names = {"Example", "Example", "Example.zip", "Ex"};
        Round round;
        round.mArchive = root + "/inst/" + names[random() % names.size()];
        round.mArguments = {round.mArchive, "Example"};
        for (const char* kind : gKinds) {
            // Every choice leads to a folder the test creates. Without its slash, t/vpa gives
            // t/vpaExample.vpa, which lies in t itself; in the shared folder the items keep apart
            // by their endings.
            const std::vector<std::string> prefixes = {root + "/" + kind + "/", root + "/shared/",
                                                       root + "/" + kind,
                                                       root + "/deep/er/" + kind + "/"};
            round.mArguments.push_back(prefixes[random() % prefixes.size()]);
        }
        return round;
    }

    ProgramResult Run(const std::string& program, std::vector<std::string> arguments) const
    {
        ProgramOptions options;
        // Relative arguments such as t/inst/Example are resolved from here, so plan, the
        // installation and the removal all have to run in the same folder.
        options.mWorkingDirectory = mDir.Path().string();
        options.mTimeLimit = 60;
        return RunProgram(program, arguments, options);
    }

    // The destinations plan names, from its "KIND: destination PATH: ..." lines.
    static std::vector<std::string> Destinations(const std::string& plan)
    {
        std::vector<std::string> paths;
        std::istringstream lines(plan);
        for (std::string line; std::getline(lines, line);) {
            const std::size_t at = line.find(": destination ");
            if (at == std::string::npos)
                continue;
            const std::size_t start = at + std::string(": destination ").size();
            // Searching from the end finds the separator before what stands there, so a ": "
            // within the path does no harm. "vpa: destination t/vpa/Example.vpa: nothing" gives
            // "t/vpa/Example.vpa".
            paths.push_back(line.substr(start, line.rfind(": ") - start));
        }
        return paths;
    }

    TempDir mDir;
};

TEST_F(PathPlanAgreementTest, PlanAndRemoveAgreeWithZurinstall)
{
    // The seed is new on each run and is printed with any failure. Putting that number here
    // replays the same twelve rounds.
    const unsigned seed = std::random_device()();
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 random(seed);
    const std::string archive = ProductArchive(SampleProduct());
    for (int roundNumber = 0; roundNumber < 12; ++roundNumber) {
        const Round round = RandomRound(random);
        SCOPED_TRACE(::testing::PrintToString(round.mArguments));
        // Items left from the round before would otherwise make the checks for existing paths pass
        // without a new installation.
        fs::remove_all(mDir.Path() / "t");
        for (const char* folder :
             {"inst", "vpa", "pak", "vst", "component", "dpm", "shared", "deep/er/vpa",
              "deep/er/pak", "deep/er/vst", "deep/er/component", "deep/er/dpm"})
            fs::create_directories(mDir.Path() / "t" / folder);
        // The test process does not run in mDir, so a relative archive path has to be joined to it
        // here, although the programs get it as it is.
        WriteFile(fs::path(round.mArchive).is_absolute() ? fs::path(round.mArchive)
                                                         : mDir.Path() / round.mArchive,
                  archive);
        std::vector<std::string> command = {"plan"};
        command.insert(command.end(), round.mArguments.begin(), round.mArguments.end());
        // plan runs first, on folders with nothing installed, and its answer is held against what
        // the installation then does.
        const ProgramResult plan = Run(ZURPAK_PATH, command);
        const ProgramResult install = Run(ZUR_INSTALL_PATH, round.mArguments);
        // Only success is compared, since the two programs give different numbers for failure:
        // plan says 1 where zurinstall names the item.
        EXPECT_EQ(plan.mStatus == 0, install.mStatus == 0) << plan.mStdout << install.mStderr;
        const std::vector<std::string> destinations = Destinations(plan.mStdout);
        EXPECT_EQ(destinations.size(), 5u);
        const fs::path here = mDir.Path();
        for (const std::string& path : destinations)
            EXPECT_TRUE(fs::exists(fs::path(path).is_absolute() ? fs::path(path) : here / path))
                << path;
        // The remaining arguments stay the same, so remove has to work out the same paths by
        // itself.
        command[0] = "remove";
        const ProgramResult remove = Run(ZURPAK_PATH, command);
        EXPECT_EQ(remove.mStatus, 0) << remove.mStdout << remove.mStderr;
        for (const std::string& path : destinations) {
            EXPECT_NE(remove.mStdout.find(": " + path + ": removed\n"), std::string::npos)
                << remove.mStdout;
            EXPECT_FALSE(fs::exists(fs::path(path).is_absolute() ? fs::path(path) : here / path))
                << path;
        }
    }
}

} // namespace
