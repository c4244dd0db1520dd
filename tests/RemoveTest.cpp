// zurpak remove, run as a person runs it after zurinstall: only what verifies as the archive's
// goes, each item by one rename into a private folder beside it, and what a killed run left
// there the next run clears. Another user's link or file at an item's name is never touched.
#include "ProductSupport.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace ZurTest;

namespace {

class RemoveTest : public InstallFixture {
protected:
    void SetUp() override
    {
        InstallFixture::SetUp();
        WriteFile(mArchive, ProductArchive(mProduct));
        const ProgramResult installed = Install(Arguments());
        ASSERT_EQ(installed.mStatus, 0);
        mInstallStdout = installed.mStdout;
        mLogBytes = Log();
    }

    ProgramResult Remove(const std::vector<std::string>& options = {}) const
    {
        std::vector<std::string> command = {"remove"};
        command.insert(command.end(), options.begin(), options.end());
        for (const std::string& argument : Arguments())
            command.push_back(argument);
        return Zurpak(command);
    }

    // The prefixes, with the log and its lock file zurinstall left in the vpa one.
    TreeMap OnlyPrefixes(bool withLog = true) const
    {
        TreeMap tree;
        for (const char* kind : gKinds)
            tree[kind] = "<dir>";
        if (withLog) {
            tree["vpa/Example.log"] = mLogBytes;
            tree["vpa/.Example.log.lock"] = "";
        }
        return tree;
    }

    // What the item holds: a bundle's tree, or the pak file's bytes under the name "".
    TreeMap ItemTree(const char* kind) const
    {
        const std::map<std::string, const std::vector<TestEntry>*> bundles = {
            {"vpa", &mProduct.mVpa},
            {"vst", &mProduct.mVst},
            {"component", &mProduct.mComponent},
            {"dpm", &mProduct.mDpm}};
        return bundles.count(kind) ? BundleTree(*bundles.at(kind)) : TreeMap{{"", mProduct.mPak}};
    }
    static TreeMap ItemTree(const fs::path& path)
    {
        return fs::is_directory(fs::symlink_status(path)) ? Tree(path)
                                                          : TreeMap{{"", ReadFile(path)}};
    }

    std::string Line(const char* kind, const std::string& what) const
    {
        return std::string(kind) + ": " + Destination(kind).string() + ": " + what + "\n";
    }

    Product mProduct = SampleProduct();
    std::string mInstallStdout;
    std::string mLogBytes;
};

TEST_F(RemoveTest, AfterAnInstallNothingIsLeftButThePrefixes)
{
    ProgramResult result = Remove();
    EXPECT_EQ(result.mStatus, 0) << result.mStderr;
    std::string expected;
    for (const char* kind : gKinds)
        expected += std::string(kind) + ": matches\n";
    for (const char* kind : gKinds)
        expected += Line(kind, "removed");
    EXPECT_EQ(result.mStdout, expected);
    EXPECT_EQ(result.mStderr, "");
    EXPECT_EQ(Tree(mTarget), OnlyPrefixes());

    // Nothing stands any more: a second run says so, and --log takes the log.
    result = Remove({"--log"});
    EXPECT_EQ(result.mStatus, 0) << result.mStderr;
    EXPECT_NE(result.mStdout.find(Line("vst", "not there")), std::string::npos) << result.mStdout;
    EXPECT_NE(result.mStdout.find("log: " + Prefix("vpa") + "Example.log: removed\n" +
                                  "log: " + Prefix("vpa") + ".Example.log.lock: removed\n"),
              std::string::npos)
        << result.mStdout;
    EXPECT_EQ(Tree(mTarget), OnlyPrefixes(false));
}

TEST_F(RemoveTest, TheLogStaysWhileARunHoldsItsLock)
{
    const std::string lockPath = Prefix("vpa") + ".Example.log.lock";
    const int lock = open(lockPath.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(lock, 0);
    ASSERT_EQ(flock(lock, LOCK_EX | LOCK_NB), 0);
    const ProgramResult result = Remove({"--log"});
    close(lock);
    EXPECT_EQ(result.mStatus, 1) << result.mStderr;
    EXPECT_NE(result.mStdout.find("log: " + Prefix("vpa") +
                                  "Example.log: left: a run holds its lock " + lockPath + "\n"),
              std::string::npos)
        << result.mStdout;
    EXPECT_EQ(Tree(mTarget), OnlyPrefixes());
}

TEST_F(RemoveTest, AnItemWithOneFileChangedIsLeftUnlessForced)
{
    const fs::path changed = Destination("vst") / "Contents" / "Info.plist";
    WriteFile(changed, "changed");
    const TreeMap vst = Tree(Destination("vst"));
    ProgramResult result = Remove();
    EXPECT_EQ(result.mStatus, 1) << result.mStderr;
    EXPECT_NE(
        result.mStdout.find(Line("vst", "left: not this archive's item (--force removes it)")),
        std::string::npos)
        << result.mStdout;
    EXPECT_EQ(Tree(Destination("vst")), vst);
    TreeMap expected = OnlyPrefixes();
    for (const auto& [path, bytes] : vst)
        expected["vst/Example.vst/" + path] = bytes;
    expected["vst/Example.vst"] = "<dir>";
    EXPECT_EQ(Tree(mTarget), expected);

    result = Remove({"--force"});
    EXPECT_EQ(result.mStatus, 0) << result.mStderr;
    EXPECT_NE(result.mStdout.find(Line("vst", "removed")), std::string::npos) << result.mStdout;
    EXPECT_EQ(Tree(mTarget), OnlyPrefixes());
}

TEST_F(RemoveTest, AnotherUsersLinkOrFileAtAnItemsNameIsNeverTouched)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root, to give a link and a file to the user nobody";
    const fs::path elsewhere = mDir.Path() / "elsewhere";
    fs::create_directories(elsewhere / "Contents");
    WriteFile(elsewhere / "Contents" / "Keep", "keep");
    fs::remove_all(Destination("vst"));
    fs::create_directory_symlink(elsewhere, Destination("vst"));
    ASSERT_EQ(lchown(Destination("vst").c_str(), NobodyUid(), NobodyGid()), 0);
    ASSERT_EQ(chown(Destination("pak").c_str(), NobodyUid(), NobodyGid()), 0);
    const TreeMap before = Tree(mTarget);
    for (const std::vector<std::string>& options :
         {std::vector<std::string>{}, std::vector<std::string>{"--force"}}) {
        const ProgramResult result = Remove(options);
        EXPECT_EQ(result.mStatus, 1) << result.mStderr;
        for (const char* kind : {"vst", "pak"})
            EXPECT_NE(result.mStdout.find(Line(kind, "left: another user's, never removed")),
                      std::string::npos)
                << result.mStdout;
        EXPECT_TRUE(fs::is_symlink(fs::symlink_status(Destination("vst"))));
        EXPECT_EQ(ReadFile(Destination("pak")), mProduct.mPak);
        EXPECT_EQ(Tree(elsewhere), (TreeMap{{"Contents", "<dir>"}, {"Contents/Keep", "keep"}}));
    }
    TreeMap expected = OnlyPrefixes();
    expected["pak/Example.pak"] = before.at("pak/Example.pak");
    expected["vst/Example.vst"] = before.at("vst/Example.vst");
    EXPECT_EQ(Tree(mTarget), expected);
}

#if defined(__linux__)
constexpr const char* gStrace = "/usr/bin/strace";

// Runs remove under strace, which kills it as `injection` says.
void KillRemove(const std::vector<std::string>& removeArguments, const std::string& injection)
{
    std::vector<std::string> arguments = {
        "-f", "-o",      "/dev/null", "-E",    "ASAN_OPTIONS=detect_leaks=0",
        "-e", injection, ZURPAK_PATH, "remove"};
    arguments.insert(arguments.end(), removeArguments.begin(), removeArguments.end());
    EXPECT_EQ(RunProgram(gStrace, arguments).mStatus, 128 + SIGKILL);
}

// A kill on entry to each rename, and at steps of the removal after one: every item is whole at
// its name, gone, or in a private folder beside it, and the next run clears everything.
TEST_F(RemoveTest, AKilledRunLeavesEachItemAtItsNameOrAsideAndTheNextClearsIt)
{
    ASSERT_TRUE(fs::exists(gStrace)) << "strace is installed by scripts/install-deps.sh";
    std::vector<std::string> injections;
    for (int call = 1; call <= 5; ++call)
        injections.push_back("inject=renameat:signal=KILL:when=" + std::to_string(call));
    for (int call : {1, 4, 9, 16})
        injections.push_back("inject=unlinkat:signal=KILL:when=" + std::to_string(call));
    for (const std::string& injection : injections) {
        SCOPED_TRACE(injection);
        KillRemove(Arguments(), injection);
        for (const char* kind : gKinds) {
            const fs::path destination = Destination(kind);
            if (fs::exists(fs::symlink_status(destination))) {
                EXPECT_EQ(ItemTree(destination), ItemTree(kind)) << kind;
            }
            for (const fs::directory_entry& entry : fs::directory_iterator(mTarget / kind)) {
                const std::string name = entry.path().filename().string();
                if (name.rfind(destination.filename().string() + ".removed.", 0) != 0)
                    continue;
                EXPECT_EQ(fs::status(entry.path()).permissions(), fs::perms(0700)) << name;
                // Killed before its first removal, the item stands there whole.
                if (injection == "inject=unlinkat:signal=KILL:when=1") {
                    EXPECT_EQ(ItemTree(entry.path() / destination.filename()), ItemTree(kind));
                }
            }
        }
        ProgramResult next = Remove();
        EXPECT_EQ(next.mStatus, 0) << next.mStdout << next.mStderr;
        EXPECT_NE(next.mStdout.find(".removed."), std::string::npos) << next.mStdout;
        EXPECT_NE(next.mStdout.find("/: cleared: an earlier remove left it\n"), std::string::npos)
            << next.mStdout;
        EXPECT_EQ(Tree(mTarget), OnlyPrefixes()) << next.mStdout;
        SetUp();
    }
}

// The only folder beside the destination at a unique name of the aside stem, or "" for none.
std::string AsideFolderOf(const fs::path& destination)
{
    std::string found;
    for (const fs::directory_entry& entry : fs::directory_iterator(destination.parent_path()))
        if (entry.path().filename().string().rfind(destination.filename().string() + ".removed.",
                                                   0) == 0)
            found = entry.path().string();
    return found;
}

// zurinstall clears what a remove killed between its rename aside and the removal left, and says
// so on stderr alone; a folder at such a name that another user holds or that no remove marked
// is never entered.
TEST_F(RemoveTest, ZurinstallClearsWhatAKilledRemoveLeftAndNothingElse)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root, to give a remove's leftover to the user nobody";
    ASSERT_TRUE(fs::exists(gStrace)) << "strace is installed by scripts/install-deps.sh";
    // The first run is killed on its first removal, the vpa item's first file: that item stays
    // whole aside, in a folder then given to nobody. The next run is killed so with the pak item.
    const std::string injection = "inject=unlinkat:signal=KILL:when=1";
    KillRemove(Arguments(), injection);
    const std::string others = AsideFolderOf(Destination("vpa"));
    ASSERT_NE(others, "");
    ASSERT_EQ(chown(others.c_str(), NobodyUid(), NobodyGid()), 0);
    KillRemove(Arguments(), injection);
    const std::string leftover = AsideFolderOf(Destination("pak"));
    ASSERT_NE(leftover, "");
    ASSERT_EQ(ReadFile(fs::path(leftover) / "Example.pak"), mProduct.mPak);
    const fs::path unmarked = Destination("vst").string() + ".removed.a1b2c3";
    fs::create_directory(unmarked);
    fs::permissions(unmarked, fs::perms(0700));
    WriteFile(unmarked / "Keep", "keep");
    const TreeMap othersTree = Tree(others);

    const ProgramResult result = Install(Arguments());
    EXPECT_EQ(result.mStatus, 0) << result.mStderr;
    EXPECT_EQ(result.mStdout, mInstallStdout);
    EXPECT_EQ(result.mStderr, "zurinstall: cleared what a remove left: " + leftover +
                                  "/: a remove that did not finish had moved the item aside "
                                  "there\n");
    EXPECT_EQ(Log(), mLogBytes);
    ExpectInstalled(mProduct);
    EXPECT_FALSE(fs::exists(leftover));
    EXPECT_EQ(Tree(others), othersTree);
    EXPECT_EQ(Tree(unmarked), (TreeMap{{"Keep", "keep"}}));
}
#endif

} // namespace
