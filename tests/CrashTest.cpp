// An upgrade killed at each of its renames and removal steps, or whose file system cannot
// exchange two names, must leave every destination the earlier item or the complete new one,
// and a following run, even one whose archive cannot be read, must keep it so. And what is
// reported as installed is flushed to disk first. Runs the built zurinstall under strace, which
// kills it on entry to a chosen system call or makes that call fail.
#include "ProductSupport.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <fstream>
#include <regex>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

using namespace ZurTest;

namespace {

constexpr const char* gStrace = "/usr/bin/strace";

class CrashTest : public InstallFixture {
protected:
    void SetUp() override
    {
        InstallFixture::SetUp();
        ASSERT_TRUE(fs::exists(gStrace)) << "strace is installed by scripts/install-deps.sh";
        mNew = SampleProduct();
        mNew.mVpa.push_back({"Contents/Resources/More/a", "a"});
        mNew.mVpa.push_back({"Contents/Resources/More/b", "b"});
    }

    // Runs zurinstall under strace with the given -e expressions, on the calls that touch `only`
    // when it is given.
    ProgramResult InstallUnderStrace(const std::vector<std::string>& expressions,
                                     const std::string& traceFile = "/dev/null",
                                     const std::string& only = "") const
    {
        // LeakSanitizer cannot work under ptrace; the other sanitizers can.
        std::vector<std::string> arguments = {"-f", "-o", traceFile, "-E",
                                              "ASAN_OPTIONS=detect_leaks=0"};
        if (!only.empty())
            arguments.insert(arguments.end(), {"-P", only});
        for (const std::string& expression : expressions) {
            arguments.push_back("-e");
            arguments.push_back(expression);
        }
        arguments.push_back(ZUR_INSTALL_PATH);
        for (const std::string& argument : Arguments())
            arguments.push_back(argument);
        return RunProgram(gStrace, arguments);
    }

    void StartUpgrade() const
    {
        fs::remove_all(mInst);
        fs::create_directories(mInst);
        PlantOldDestinations();
        WriteFile(mTarget / "vpa" / "Example.log", "an earlier log");
        WriteFile(mArchive, ProductArchive(mNew));
    }

    // Each destination is the earlier item or the new one, whole; with `maySetAside`, it may
    // also be absent while such an item waits, set aside, in the staging folder.
    void ExpectEarlierOrNew(bool maySetAside = false) const
    {
        std::map<std::string, TreeMap> newTrees;
        for (const char* kind : gBundleKinds)
            newTrees[kind] = BundleTree(BundleOf(mNew, kind));
        const TreeMap oldTree = {{"Contents", "<dir>"}, {"Contents/Old", "old"}};
        for (const char* kind : gKinds) {
            fs::path item = Destination(kind);
            if (!fs::exists(fs::symlink_status(item))) {
                EXPECT_TRUE(maySetAside) << kind << " is absent";
                item = mStaging / AsideName(kind);
            }
            if (std::string(kind) == "pak") {
                const std::string bytes = ReadFile(item);
                EXPECT_TRUE(bytes == "old pak" || bytes == mNew.mPak) << item;
            } else {
                const TreeMap tree = Tree(item);
                EXPECT_TRUE(tree == oldTree || tree == newTrees.at(kind)) << item;
            }
        }
    }

    // The name under which an earlier item of the kind is set aside first: the destination
    // folder's inode is part of it.
    std::string AsideName(const char* kind) const
    {
        struct stat folder {};
        EXPECT_EQ(stat(Destination(kind).parent_path().c_str(), &folder), 0);
        return "previous" + Destination(kind).extension().string() + "-" +
               std::to_string(folder.st_ino) + "-0";
    }

    // A run whose archive is not an archive places nothing and must keep every destination.
    void ExpectARunThatCannotReadTheArchiveKeepsThem(bool maySetAside) const
    {
        const std::string archive = ReadFile(mArchive);
        WriteFile(mArchive, "not an archive");
        const ProgramResult result = Install(Arguments());
        EXPECT_EQ(result.mStatus, 10) << result.mStderr;
        ExpectEarlierOrNew(false);
        // An earlier item set aside goes back where its destination is empty, and is removed,
        // and said, where the destination holds a later item: nothing stays behind.
        EXPECT_FALSE(fs::exists(fs::symlink_status(mStaging))) << result.mStderr;
        if (!maySetAside) {
            EXPECT_EQ(result.mStderr.find("earlier item"), std::string::npos) << result.mStderr;
        }
        WriteFile(mArchive, archive);
    }

    void ExpectAGoodRunInstallsAll(bool maySetAside = false) const
    {
        const ProgramResult result = Install(Arguments());
        EXPECT_EQ(result.mStatus, 0) << result.mStderr;
        EXPECT_EQ(result.mStdout, "");
        EXPECT_EQ(Log(), gSuccessLog);
        ExpectInstalled(mNew);
        EXPECT_TRUE(maySetAside || !fs::exists(fs::symlink_status(mStaging)));
    }

    // The number of calls a whole upgrade makes of each system call named.
    std::map<std::string, int> CountCalls(const std::vector<std::string>& names,
                                          const std::vector<std::string>& extra = {}) const
    {
        StartUpgrade();
        const std::string trace = (mDir.Path() / "trace").string();
        std::string set = "trace=";
        for (const std::string& name : names)
            set += (set.back() == '=' ? "" : ",") + name;
        std::vector<std::string> expressions = {set};
        expressions.insert(expressions.end(), extra.begin(), extra.end());
        const ProgramResult result = InstallUnderStrace(expressions, trace);
        EXPECT_EQ(result.mStatus, 0) << result.mStderr;
        std::map<std::string, int> counts;
        std::ifstream lines(trace);
        for (std::string line; std::getline(lines, line);)
            for (const std::string& name : names)
                if (line.find(" " + name + "(") != std::string::npos)
                    ++counts[name];
        return counts;
    }

    // Kills an upgrade on entry to the nth call of `name`, at each n, then checks the promise.
    // strace counts each thread's calls apart: where work is shared among threads as it comes,
    // a thread may not reach the nth call in every run, and such a run, not killed, must have
    // installed; every run is killed up to `surelyReached`.
    void KillAtEach(const std::string& name, const std::vector<int>& calls,
                    const std::vector<std::string>& extra, bool maySetAside,
                    int surelyReached = INT_MAX)
    {
        for (const int call : calls) {
            SCOPED_TRACE(name + " #" + std::to_string(call));
            StartUpgrade();
            std::vector<std::string> expressions = extra;
            expressions.push_back("inject=" + name + ":signal=KILL:when=" + std::to_string(call));
            const ProgramResult killed = InstallUnderStrace(expressions);
            if (call > surelyReached && killed.mStatus == 0)
                ExpectInstalled(mNew);
            else
                EXPECT_EQ(killed.mStatus, 128 + SIGKILL) << killed.mStderr;
            ExpectEarlierOrNew(maySetAside);
            // The log is emptied at the start and complete at the end: never half-written.
            const std::string log = Log();
            EXPECT_TRUE(log.empty() || log == gSuccessLog) << log;
            ExpectARunThatCannotReadTheArchiveKeepsThem(maySetAside);
            ExpectAGoodRunInstallsAll(maySetAside);
            if (HasFailure())
                return;
        }
    }

    static std::vector<int> Range(int first, int last, int step = 1)
    {
        std::vector<int> numbers;
        for (int number = first; number <= last; number += step)
            numbers.push_back(number);
        return numbers;
    }

    Product mNew;
};

} // namespace

TEST_F(CrashTest, AKilledUpgradeLeavesEveryDestinationEarlierOrNew)
{
    const auto counts = CountCalls({"renameat2", "renameat", "unlinkat"});
    // Five exchanges, then the log's rename; the removal of the staging folder's contents.
    ASSERT_EQ(counts.at("renameat2"), 5);
    ASSERT_EQ(counts.at("renameat"), 1);
    ASSERT_GT(counts.at("unlinkat"), 10);
    KillAtEach("renameat2", Range(1, 5), {}, false);
    KillAtEach("renameat", {1}, {}, false);
    // The removal runs on several threads, each taking folders as they come: each thread that
    // empties a folder unlinks its file and then the folder, so the second call is reached.
    KillAtEach("unlinkat", Range(1, 6), {}, false, 2);
}

// Where the file system cannot exchange two names, the earlier item is moved aside and the
// new one in: killed in between, the destination is absent for a moment, and the next run
// puts the earlier item back before it does anything else.
TEST_F(CrashTest, WithoutExchangeAKilledUpgradeLosesNothing)
{
    const std::string noExchange = "inject=renameat2:error=EINVAL";
    const auto counts = CountCalls({"renameat2", "renameat"}, {noExchange});
    // Each item moved aside, in, and out of the names set aside, then the log's rename.
    ASSERT_EQ(counts.at("renameat"), 16);
    KillAtEach("renameat", Range(1, 16), {noExchange}, true);
}

// Without the exchange, an upgrade killed at a rename and the run after it killed too: no later
// run ever puts back an item older than what stands at its destination, and none leaves a
// destination empty or half removed.
TEST_F(CrashTest, WithoutExchangeTwoKilledRunsInARowLoseNothing)
{
    const std::string noExchange = "inject=renameat2:error=EINVAL";
    for (const int first : Range(1, 16, 3)) {
        for (const int second : Range(1, 13, 4)) {
            SCOPED_TRACE("renameat #" + std::to_string(first) + ", then #" +
                         std::to_string(second));
            StartUpgrade();
            for (const int call : {first, second}) {
                const ProgramResult killed = InstallUnderStrace(
                    {noExchange, "inject=renameat:signal=KILL:when=" + std::to_string(call)});
                EXPECT_EQ(killed.mStatus, 128 + SIGKILL) << killed.mStderr;
                ExpectEarlierOrNew(true);
            }
            ExpectARunThatCannotReadTheArchiveKeepsThem(true);
            ExpectAGoodRunInstallsAll();
            if (HasFailure())
                return;
        }
    }
}

// A run killed while it works in a uniquely named staging folder (another user's file stands
// at the fixed name) leaves that folder; the next run clears it as it clears the fixed one.
TEST_F(CrashTest, AKilledRunsUniqueStagingFolderIsClearedByTheNext)
{
    ZUR_SKIP_UNLESS_ROOT("another user's file is planted at the staging name");
    StartUpgrade();
    fs::permissions(mInst, fs::perms(01777));
    WriteFile(mStaging, "another user's");
    ASSERT_EQ(chown(mStaging.c_str(), NobodyUid(), NobodyGid()), 0);
    const auto names = [&] {
        std::set<std::string> found;
        for (fs::directory_iterator it(mInst), end; it != end; ++it)
            found.insert(it->path().filename().string());
        return found;
    };
    const ProgramResult killed = InstallUnderStrace({"inject=renameat2:signal=KILL:when=2"});
    EXPECT_EQ(killed.mStatus, 128 + SIGKILL) << killed.mStderr;
    EXPECT_EQ(names().size(), 3u)
        << "the killed run's unique folder is expected beside the archive";
    const ProgramResult result = Install(Arguments());
    EXPECT_EQ(result.mStatus, 0) << result.mStderr;
    ExpectInstalled(mNew);
    EXPECT_EQ(names(), (std::set<std::string>{"archive", "Example Temporary"}));
    EXPECT_EQ(ReadFile(mStaging), "another user's");
}

TEST_F(CrashTest, AnEarlierItemThatCannotBeMovedBackIsKeptAndPutBackByTheNextRun)
{
    StartUpgrade();
    // The vpa item goes aside; every rename after that fails, its way back included, and so
    // does the log's, which is then written where it stands.
    const ProgramResult result = InstallUnderStrace(
        {"inject=renameat2:error=EINVAL", "inject=renameat:error=EXDEV:when=2+"});
    EXPECT_EQ(result.mStatus, 11);
    const fs::path kept = mStaging / AsideName("vpa");
    const std::string destination = Destination("vpa").string();
    EXPECT_NE(result.mStderr.find("zurinstall: cannot place: " + destination +
                                  ": Invalid cross-device link\n"),
              std::string::npos)
        << result.mStderr;
    EXPECT_NE(result.mStderr.find("zurinstall: earlier item kept: " + kept.string() +
                                  ": it could not be moved back to " + destination + "\n"),
              std::string::npos)
        << result.mStderr;
    EXPECT_EQ(Tree(kept), (TreeMap{{"Contents", "<dir>"}, {"Contents/Old", "old"}}));
    EXPECT_FALSE(fs::exists(Destination("vpa")));
    EXPECT_EQ(Log(), LogBytes("-Vpa not found-", "-Pak not found-", "-Vst not found-",
                              "-Comp not found-", "-Dpm not found-", "-file(s) not good-"));

    // The next run finds the earlier item set aside and its destination empty: it goes back.
    const ProgramResult next = InstallUnderStrace(
        {"inject=renameat2:error=EINVAL", "inject=renameat:error=EXDEV:when=2+"});
    EXPECT_NE(next.mStderr.find("zurinstall: earlier item restored: " + destination +
                                ": a run that did not finish had set it aside\n"),
              std::string::npos)
        << next.mStderr;
    EXPECT_EQ(Tree(Destination("vpa")), (TreeMap{{"Contents", "<dir>"}, {"Contents/Old", "old"}}));
    ExpectAGoodRunInstallsAll();
}

// A run killed after setting an item aside, and the disk back under another device number: the
// next run knows the item for its destination's still, and puts it back, even with an archive
// it cannot read.
TEST_F(CrashTest, AnItemSetAsideIsPutBackAfterItsDiskComesBackUnderAnotherNumber)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "mounting a disk image needs root";
    LoopDisk disk(mDir.Path());
    for (const char* kind : gKinds)
        fs::create_directories(mTarget / kind);
    StartUpgrade();
    const ProgramResult first = InstallUnderStrace(
        {"inject=renameat2:error=EINVAL", "inject=renameat:error=EXDEV:when=2+"});
    EXPECT_EQ(first.mStatus, 11);
    const fs::path kept = mStaging / AsideName("vpa");
    ASSERT_TRUE(fs::exists(kept)) << first.mStderr;
    struct stat before {};
    ASSERT_EQ(stat(mInst.c_str(), &before), 0);

    disk.Remount();
    struct stat after {};
    ASSERT_EQ(stat(mInst.c_str(), &after), 0);
    ASSERT_NE(after.st_dev, before.st_dev) << "the disk came back under the same number";
    WriteFile(mArchive, "not an archive");
    const ProgramResult next = Install(Arguments());
    EXPECT_EQ(next.mStatus, 10) << next.mStderr;
    EXPECT_NE(
        next.mStderr.find("zurinstall: earlier item restored: " + Destination("vpa").string() +
                          ": a run that did not finish had set it aside\n"),
        std::string::npos)
        << next.mStderr;
    EXPECT_EQ(Tree(Destination("vpa")), (TreeMap{{"Contents", "<dir>"}, {"Contents/Old", "old"}}));
    EXPECT_FALSE(fs::exists(fs::symlink_status(mStaging)));
}

// An item set aside from one run's destination is never put at another's: a later run with the
// same archive and base name but other prefixes (another user's, say) keeps it, and the run with
// the first prefixes puts it back.
TEST_F(CrashTest, AnItemSetAsideIsPutBackOnlyWhereItCameFrom)
{
    StartUpgrade();
    const std::vector<std::string> noExchange = {"inject=renameat2:error=EINVAL",
                                                 "inject=renameat:error=EXDEV:when=2+"};
    const ProgramResult first = InstallUnderStrace(noExchange);
    EXPECT_EQ(first.mStatus, 11);
    const fs::path kept = mStaging / AsideName("vpa");
    ASSERT_TRUE(fs::exists(kept)) << first.mStderr;

    // The same archive and base name, other prefixes whose vpa destination is empty.
    const fs::path other = mDir.Path() / "other";
    std::vector<std::string> arguments = Arguments();
    for (std::size_t kind = 0; kind < 5; ++kind) {
        fs::create_directories(other / gKinds[kind]);
        arguments[2 + kind] = (other / gKinds[kind]).string() + "/";
    }
    const ProgramResult elsewhere = Install(arguments);
    EXPECT_EQ(elsewhere.mStatus, 0) << elsewhere.mStderr;
    EXPECT_NE(elsewhere.mStderr.find(
                  "zurinstall: earlier item kept: " + kept.string() +
                  ": a run that did not finish had set it aside from another folder than " +
                  (other / "vpa").string() + "\n"),
              std::string::npos)
        << elsewhere.mStderr;
    EXPECT_EQ(Tree(other / "vpa" / "Example.vpa"), BundleTree(mNew.mVpa));
    EXPECT_EQ(Tree(kept), (TreeMap{{"Contents", "<dir>"}, {"Contents/Old", "old"}}));

    // The first prefixes again: the item goes back where it came from, then the upgrade.
    const ProgramResult back = Install(Arguments());
    EXPECT_NE(
        back.mStderr.find("zurinstall: earlier item restored: " + Destination("vpa").string()),
        std::string::npos)
        << back.mStderr;
    EXPECT_EQ(back.mStatus, 0) << back.mStderr;
    ExpectInstalled(mNew);
    EXPECT_FALSE(fs::exists(fs::symlink_status(mStaging)));
}

// The staged items are on disk before the first is placed, every destination's folder after the
// last, and the archive's folder once the staging folder is removed from it, before the log is
// replaced and flushed: a power loss then brings back no staging folder of earlier items.
TEST_F(CrashTest, WhatIsReportedAsInstalledIsFlushedFirst)
{
    StartUpgrade();
    const std::string trace = (mDir.Path() / "trace").string();
    const ProgramResult result =
        InstallUnderStrace({"trace=syncfs,fsync,renameat2,renameat,unlinkat"}, trace);
    ASSERT_EQ(result.mStatus, 0) << result.mStderr;
    std::vector<std::string> calls;
    std::ifstream lines(trace);
    const std::regex call(R"(^\d+ +(\w+)\((\d+)(, "[^"]*", (\d+))?)");
    std::set<std::string> destinationFolders;
    std::string archiveFolder;
    for (std::string line; std::getline(lines, line);) {
        std::smatch match;
        if (!std::regex_search(line, match, call))
            continue;
        const std::string name = match[1];
        if (name == "unlinkat") {
            // Only the staging folder's own removal, from the archive's folder.
            if (line.find("\"Example Temporary\", AT_REMOVEDIR") == std::string::npos)
                continue;
            archiveFolder = match[2];
        }
        if (name == "renameat2")
            destinationFolders.insert(match[4]);
        calls.push_back(name == "fsync" && destinationFolders.count(match[2]) ? "fsync destination"
                        : name == "fsync" && match[2] == archiveFolder ? "fsync archive's folder"
                                                                       : name);
    }
    // The log is emptied on disk first.
    const std::vector<std::string> expected = {"fsync",
                                               "syncfs",
                                               "renameat2",
                                               "renameat2",
                                               "renameat2",
                                               "renameat2",
                                               "renameat2",
                                               "fsync destination",
                                               "fsync destination",
                                               "fsync destination",
                                               "fsync destination",
                                               "fsync destination",
                                               "unlinkat",
                                               "fsync archive's folder",
                                               "fsync",
                                               "renameat",
                                               "fsync"};
    EXPECT_EQ(calls, expected);
    EXPECT_EQ(destinationFolders.size(), 5u);
}

// Each of the nine flushes of an upgrade fails in turn, once, which is final. What may not be on
// disk is never reported as installed: staged items that could not be flushed are not placed,
// and a destination whose folder could not be flushed fails the run as one that is not good.
// A log that cannot be flushed is said, and changes no code.
TEST_F(CrashTest, AFailedFlushIsNeverReportedAsSuccess)
{
    const std::string folderOf = Destination("vpa").parent_path().string();
    struct Case {
        const char* what;
        std::string injection;
        int status;
        std::string log;
        std::string said;
    };
    std::vector<Case> cases = {
        {"the emptied log", "inject=fsync:error=EIO:when=1", 0, gSuccessLog,
         "zurinstall: cannot flush the status log: " + (mTarget / "vpa" / "Example.log").string() +
             ": Input/output error\n"},
        {"the staged items", "inject=syncfs:error=EIO", 13, LogBytes("-Staging Fail-"),
         "zurinstall: cannot flush the staged items: " + mStaging.string() +
             "/: Input/output error\n"},
        {"the new log", "inject=fsync:error=EIO:when=7", 0, gSuccessLog,
         "zurinstall: cannot flush the status log: " + (mTarget / "vpa" / "Example.log").string() +
             ": Input/output error\n"},
        {"the log's folder", "inject=fsync:error=EIO:when=8", 0, gSuccessLog,
         "zurinstall: cannot flush the folder of the status log: " + folderOf +
             ": Input/output error\n"},
    };
    for (int kind = 0; kind < 5; ++kind)
        cases.push_back({gKinds[kind], "inject=fsync:error=EIO:when=" + std::to_string(kind + 2),
                         11, LogBytes("-file(s) not good-"),
                         "zurinstall: cannot flush the folder: " +
                             Destination(gKinds[kind]).parent_path().string() +
                             ": Input/output error\n"});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        StartUpgrade();
        const ProgramResult result = InstallUnderStrace({"trace=fsync,syncfs", c.injection});
        EXPECT_EQ(result.mStatus, c.status) << result.mStderr;
        EXPECT_EQ(result.mStdout, c.status == 13   ? "Staging failed"
                                  : c.status == 11 ? "One or more file are not good"
                                                   : "");
        EXPECT_EQ(Log(), c.log);
        EXPECT_NE(result.mStderr.find(c.said), std::string::npos) << result.mStderr;
        if (c.status == 13) {
            for (const char* kind : gKinds)
                ExpectOld(kind);
        } else {
            ExpectInstalled(mNew);
        }
        EXPECT_FALSE(fs::exists(mStaging));
    }
}

// The archive's folder cannot be flushed once the staging folder is removed from it: the items
// are in place and on disk, so the run says so and keeps its code.
TEST_F(CrashTest, AnArchivesFolderThatCannotBeFlushedIsSaidAndChangesNoCode)
{
    StartUpgrade();
    const ProgramResult result =
        InstallUnderStrace({"trace=fsync", "inject=fsync:error=EIO"}, "/dev/null", mInst.string());
    EXPECT_EQ(result.mStatus, 0) << result.mStderr;
    EXPECT_EQ(result.mStderr,
              "zurinstall: cannot flush the folder: " + mInst.string() + ": Input/output error\n");
    EXPECT_EQ(Log(), gSuccessLog);
    ExpectInstalled(mNew);
    EXPECT_FALSE(fs::exists(mStaging));
}

// A damaged bundle whose remains cannot be removed is not placed: the earlier item stays.
TEST_F(CrashTest, TheRemainsOfADamagedItemAreNeverPlaced)
{
    StartUpgrade();
    // The vst item's nested archive is cut inside its last entry's data.
    std::string vst = MakeArchive(mNew.mVst);
    vst.resize(vst.size() - 10);
    WriteFile(mArchive, ProductArchiveWith(mNew, {{"vst", vst}}));
    // Every unlink fails: the pak item's clearing of its own name too, which fails that item.
    const ProgramResult result = InstallUnderStrace({"inject=unlinkat:error=EPERM"});
    EXPECT_EQ(result.mStatus, 8) << result.mStderr;
    EXPECT_EQ(result.mStdout, "Pak extraction failedcan't find pakcan't find vst");
    EXPECT_NE(result.mStderr.find("zurinstall: cannot remove a damaged item: " + mStaging.string() +
                                  "/Example.vst: "),
              std::string::npos)
        << result.mStderr;
    EXPECT_EQ(Tree(Destination("vst")), (TreeMap{{"Contents", "<dir>"}, {"Contents/Old", "old"}}));
    EXPECT_EQ(Tree(Destination("vpa")), BundleTree(mNew.mVpa));
}
