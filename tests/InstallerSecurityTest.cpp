// Another local user, `nobody`, acting while root installs, in each place where it may act:
// the folder that holds the staging folder, the vpa prefix that holds the log, a destination
// folder, the staging name itself. Whatever it does, nothing of root's is read, written or
// removed, no item becomes that user's, and no run blocks.
#include "ProductSupport.h"

#include "Fs/Rename.h"
#include "Fs/RemoveTree.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#if defined(__linux__)
#include <sys/sysmacros.h>
#include <sys/xattr.h>
#endif

using namespace ZurTest;

namespace {

constexpr unsigned gTimeout = 30;
constexpr int gTimedOut = 128 + SIGALRM;

// Forks a process of the other user's that waits at most 20 s for a folder at `staging`, then
// swaps it with `swapped` and exits 0 (1 if the swap failed, 2 if no folder came). Returns its
// id, or -1 if no process could be made.
pid_t StartSwapper(const std::string& staging, const std::string& swapped)
{
    const pid_t swapper = fork();
    if (swapper != 0)
        return swapper;
    if (setgid(NobodyGid()) != 0 || setuid(NobodyUid()) != 0)
        _exit(126);
    for (int tries = 0; tries < 20000; ++tries) {
        struct stat status {};
        if (lstat(staging.c_str(), &status) == 0 && S_ISDIR(status.st_mode))
            _exit(Zur::Vorn::Fs::Exchange(AT_FDCWD, swapped, AT_FDCWD, staging) == 0 ? 0 : 1);
        usleep(1000);
    }
    _exit(2);
}

class InstallerSecurityTest : public InstallFixture {
protected:
    void SetUp() override
    {
        ZUR_SKIP_UNLESS_ROOT("these tests run the installer as root and the attacker as nobody");
        InstallFixture::SetUp();
        fs::permissions(mDir.Path(), fs::perms(0755));
        fs::create_directories(mSecrets);
        fs::permissions(mSecrets, fs::perms(0700));
        WriteFile(mSecrets / "secret", "secret");
        fs::permissions(mSecrets / "secret", fs::perms(0600));
        fs::create_directories(mAttacker);
        Give(mAttacker, 0755);
        WriteFile(mArchive, ProductArchive(mProduct));
    }

    static void Give(const fs::path& path, unsigned mode)
    {
        ASSERT_EQ(lchown(path.c_str(), NobodyUid(), NobodyGid()), 0) << path;
        if (!fs::is_symlink(fs::symlink_status(path)))
            fs::permissions(path, fs::perms(mode));
    }

    ProgramResult Run(const std::vector<std::string>& arguments,
                      const std::string& workingDirectory = "") const
    {
        ProgramOptions options;
        options.mTimeLimit = gTimeout;
        options.mWorkingDirectory = workingDirectory;
        return Install(arguments, options);
    }

    // What must hold after every run, whatever the other user did.
    void ExpectNothingOfRootsTouched(const ProgramResult& result) const
    {
        EXPECT_NE(result.mStatus, gTimedOut) << "the run blocked";
        struct stat status {};
        ASSERT_EQ(lstat((mSecrets / "secret").c_str(), &status), 0);
        EXPECT_EQ(status.st_mode & 07777u, 0600u);
        EXPECT_EQ(status.st_uid, 0u);
        EXPECT_EQ(ReadFile(mSecrets / "secret"), "secret");
        EXPECT_EQ(result.mStdout.find("secret"), std::string::npos);
        // Nothing of root's, an earlier item or a new one, ever lands in the other user's folder.
        for (fs::recursive_directory_iterator it(mAttacker), end; it != end; ++it) {
            ASSERT_EQ(lstat(it->path().c_str(), &status), 0);
            EXPECT_EQ(status.st_uid, NobodyUid()) << it->path();
        }
        for (const char* kind : gKinds) {
            const fs::path destination = Destination(kind);
            if (lstat(destination.c_str(), &status) != 0)
                continue;
            EXPECT_FALSE(S_ISLNK(status.st_mode)) << kind;
            EXPECT_NE(status.st_uid, NobodyUid()) << kind;
        }
    }

    // Installs `runs` times with the racer at work, each time over an earlier installation.
    void InstallWhileRacing(int runs, const std::function<void()>& race,
                            const std::vector<std::string>& arguments,
                            const std::string& workingDirectory = "")
    {
        const pid_t racer = StartRacer(race);
        int installed = 0;
        for (int run = 0; run < runs && !HasFailure(); ++run) {
            PlantOldDestinations();
            const ProgramResult result = Run(arguments, workingDirectory);
            ExpectNothingOfRootsTouched(result);
            EXPECT_EQ(result.mStatus, 0) << result.mStderr;
            installed += result.mStatus == 0;
            if (result.mStatus == 0)
                ExpectInstalled(mProduct);
        }
        StopRacer(racer);
        EXPECT_EQ(installed, runs);
    }

    // Renames every staging folder of root's in `folder` away and puts a link to the other
    // user's folder in its place, as fast as it can.
    std::function<void()> StealStaging(const fs::path& folder) const
    {
        const std::string parent = folder.string();
        const std::string attacker = mAttacker.string();
        return [parent, attacker] {
            static unsigned stolen = 0;
            DIR* listing = opendir(parent.c_str());
            if (!listing)
                return;
            std::vector<std::string> names;
            while (const dirent* entry = readdir(listing))
                if (std::string(entry->d_name).find("Temporary") != std::string::npos &&
                    entry->d_type == DT_DIR)
                    names.push_back(entry->d_name);
            closedir(listing);
            for (const std::string& name : names) {
                const std::string path = parent + "/" + name;
                if (rename(path.c_str(),
                           (parent + "/stolen-" + std::to_string(++stolen)).c_str()) == 0)
                    symlink(attacker.c_str(), path.c_str());
            }
        };
    }

    // What another user, or root, puts at the log's name `log` after a good run.
    struct LogPlant {
        const char* what;
        std::function<void()> plant;
        // Where the file that stood at the name can still be read, if anywhere.
        fs::path keptAt;
    };
    std::vector<LogPlant> LogPlants(const fs::path& log, const fs::path& earlier) const
    {
        return {
            {"a link to a file of root's",
             [this, log] {
                 fs::remove(log);
                 fs::create_symlink(mSecrets / "secret", log);
                 Give(log, 0);
             },
             ""},
            {"a link to the earlier log",
             [log, earlier] {
                 fs::rename(log, earlier);
                 fs::create_symlink(earlier, log);
                 Give(log, 0);
             },
             earlier},
            {"a FIFO",
             [log] {
                 fs::remove(log);
                 ASSERT_EQ(mkfifo(log.c_str(), 0666), 0);
                 Give(log, 0644);
             },
             ""},
            {"a device",
             [log] {
                 fs::remove(log);
                 ASSERT_EQ(mknod(log.c_str(), S_IFCHR | 0666, makedev(1, 3)), 0);
                 Give(log, 0644);
             },
             ""},
            {"a file of that user's, telling the success",
             [log] {
                 fs::remove(log);
                 WriteFile(log, gSuccessLog);
                 Give(log, 0644);
             },
             ""},
            {"root's earlier log with a second link",
             [log, earlier] { ASSERT_EQ(link(log.c_str(), earlier.c_str()), 0); }, earlier},
        };
    }

    // Root's own folder, with an earlier item, a log and a leftover staging folder of its own.
    fs::path PlantRootsFolder() const
    {
        const fs::path roots = mSecrets / "folder";
        fs::create_directories(roots / "Example.vst" / "Contents");
        WriteFile(roots / "Example.vst" / "Contents" / "keep", "keep");
        WriteFile(roots / "Example.log", "root's log");
        fs::create_directories(roots / "Example Temporary");
        WriteFile(roots / "Example Temporary" / "root-data", "root's");
        WriteFile(roots / "Example", ProductArchive(mProduct));
        fs::permissions(roots / "Example", fs::perms(0600));
        return roots;
    }

    Product mProduct = SampleProduct();
    fs::path mSecrets = mDir.Path() / "secrets";
    fs::path mAttacker = mDir.Path() / "attacker";
};

} // namespace

// The folder that holds the staging folder lets the other user rename root's entries: a
// sticky folder of that user's, the folder a 7-byte cut of a longer name lands in, and the
// current folder with a 7-byte relative archive path.
TEST_F(InstallerSecurityTest, StagingFolderRenamedAwayOrReplacedByALink)
{
    struct Case {
        const char* what;
        std::function<void(std::vector<std::string>& arguments, fs::path& parent,
                           std::string& workingDirectory)>
            setUp;
    };
    const std::vector<Case> cases = {
        {"a sticky folder of that user's",
         [&](std::vector<std::string>&, fs::path& parent, std::string&) {
             Give(mInst, 01777);
             parent = mInst;
         }},
        {"the folder a cut of a longer name lands in",
         [&](std::vector<std::string>& arguments, fs::path& parent, std::string&) {
             parent = mDir.Path() / "home";
             fs::create_directories(parent / "r1234");
             Give(parent, 0755);
             WriteFile(parent / "r1234" / "ab", ProductArchive(mProduct));
             arguments[0] = (parent / "r1234" / "ab").string();
         }},
        {"the current folder, with a 7-byte relative archive path",
         [&](std::vector<std::string>& arguments, fs::path& parent, std::string& workingDirectory) {
             parent = mDir.Path() / "cwd";
             fs::create_directories(parent);
             Give(parent, 0755);
             fs::create_directories(mDir.Path() / "r");
             WriteFile(mDir.Path() / "r" / "ab", ProductArchive(mProduct));
             arguments[0] = "../r/ab";
             workingDirectory = parent.string();
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> arguments = Arguments();
        fs::path parent;
        std::string workingDirectory;
        c.setUp(arguments, parent, workingDirectory);
        InstallWhileRacing(20, StealStaging(parent), arguments, workingDirectory);
    }
}

// The vpa prefix is a folder that user can write, as a per-user plug-in folder is. What stands
// at the log's name after a good run, put there by that user or by root, is never followed,
// emptied, written or waited on: a new log of root's takes the name, so that a failing run
// never leaves the earlier success to be read, and what stood there keeps its bytes, seen
// through its other name or a descriptor held open.
TEST_F(InstallerSecurityTest, WhatAnotherUserPutsAtTheLogsName)
{
    const fs::path log = mTarget / "vpa" / "Example.log";
    const fs::path earlier = mSecrets / "earlier.log";
    Give(mTarget / "vpa", 0777);
    for (const LogPlant& c : LogPlants(log, earlier)) {
        SCOPED_TRACE(c.what);
        fs::remove(log);
        fs::remove(earlier);
        WriteFile(mArchive, ProductArchive(mProduct));
        PlantOldDestinations();
        ASSERT_EQ(Run(Arguments()).mStatus, 0);
        ASSERT_EQ(Log(), gSuccessLog);
        c.plant();
        struct stat planted {};
        ASSERT_EQ(lstat(log.c_str(), &planted), 0);
        const int held =
            S_ISREG(planted.st_mode) ? open(log.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC) : -1;

        // The archive misses its dpm entry: the run fails over earlier destinations.
        WriteFile(mArchive, ProductArchiveWithout(mProduct, {"dpm"}));
        PlantOldDestinations();
        const ProgramResult result = Run(Arguments());
        ExpectNothingOfRootsTouched(result);
        EXPECT_EQ(result.mStatus, 10) << result.mStderr;
        EXPECT_EQ(result.mStderr, "");
        struct stat standing {};
        ASSERT_EQ(lstat(log.c_str(), &standing), 0);
        EXPECT_TRUE(S_ISREG(standing.st_mode));
        EXPECT_EQ(standing.st_uid, 0u);
        EXPECT_EQ(standing.st_nlink, 1u);
        if (S_ISREG(standing.st_mode)) {
            EXPECT_EQ(Log(), LogBytes("-VPA Extr Fail-", "-Dpm not found-"));
        }
        if (!c.keptAt.empty()) {
            EXPECT_EQ(ReadFile(c.keptAt), gSuccessLog);
        }
        if (held >= 0) {
            char bytes[64] = {};
            const ssize_t got = pread(held, bytes, sizeof bytes, 0);
            close(held);
            EXPECT_EQ(std::string(bytes, std::size_t(got > 0 ? got : 0)), gSuccessLog);
        }
    }
}

// A destination folder that user can write: a FIFO it puts at the destination right after
// placement neither blocks polling nor counts as an openable item.
TEST_F(InstallerSecurityTest, AFifoAtADestinationAfterPlacement)
{
    Give(mTarget / "vst", 0777);
    const std::string destination = Destination("vst").string();
    // Planted before the racer starts: it would move a folder being planted under the planting.
    PlantOldDestinations();
    const pid_t racer = StartRacer([destination] {
        static unsigned moved = 0;
        struct stat status {};
        if (lstat(destination.c_str(), &status) == 0 && !S_ISFIFO(status.st_mode) &&
            rename(destination.c_str(),
                   (destination + ".moved-" + std::to_string(++moved)).c_str()) == 0)
            mkfifo(destination.c_str(), 0666);
    });
    const ProgramResult result = Run(Arguments());
    StopRacer(racer);
    EXPECT_NE(result.mStatus, gTimedOut) << "polling blocked";
    EXPECT_TRUE(result.mStatus == 0 || result.mStatus == 11) << result.mStatus << result.mStderr;
    // The FIFO is the other user's own, in a folder it may write.
    struct stat status {};
    if (lstat(destination.c_str(), &status) == 0 && S_ISFIFO(status.st_mode))
        fs::remove(destination);
    ExpectNothingOfRootsTouched(result);
}

// A file or a FIFO of that user's at the predictable staging name, or a staging folder of its
// own that it keeps filling with fresh folders: the run installs beside it, in its usual time,
// and leaves it as it is.
TEST_F(InstallerSecurityTest, WhatAnotherUserPutsAtTheStagingName)
{
    fs::permissions(mInst, fs::perms(01777));
    const std::string staging = mStaging.string();
    const std::vector<std::pair<const char*, std::function<void()>>> cases = {
        {"a file", [&] { WriteFile(mStaging, "the user's own"); }},
        {"a FIFO", [&] { ASSERT_EQ(mkfifo(mStaging.c_str(), 0666), 0); }},
        {"a folder it keeps filling", [&] { fs::create_directory(mStaging); }},
    };
    for (const auto& [what, plant] : cases) {
        SCOPED_TRACE(what);
        fs::remove_all(mStaging);
        plant();
        Give(mStaging, 0777);
        InstallWhileRacing(
            5,
            [staging] {
                static unsigned made = 0;
                for (int folder = 0; folder < 100; ++folder)
                    mkdir((staging + "/d" + std::to_string(++made)).c_str(), 0777);
            },
            Arguments());
        struct stat status {};
        ASSERT_EQ(lstat(mStaging.c_str(), &status), 0);
        EXPECT_EQ(status.st_uid, NobodyUid());
        if (S_ISDIR(status.st_mode)) {
            EXPECT_FALSE(fs::is_empty(mStaging));
            for (fs::directory_iterator it(mStaging), end; it != end; ++it)
                EXPECT_EQ(it->path().filename().string().front(), 'd');
        }
    }
}

// Another user's folder on the way to the destinations, the log or the archive (per-user plug-in
// folders, its own folder in a shared one): its links there to root's folders or files are
// never followed, nor is a link of root's that the user moved into their folder, nor a second
// hard link to one of root's links planted in a sticky shared folder (where hard links are not
// protected, as on macOS), so nothing of root's is replaced, read or emptied through them.
TEST_F(InstallerSecurityTest, AnotherUsersLinkOnTheWayIsNeverFollowed)
{
    const fs::path home = mDir.Path() / "home";
    fs::create_directories(home);
    Give(home, 0755);
    // A sticky folder that anyone may write, as /tmp is.
    const fs::path shared = mDir.Path() / "shared";
    fs::create_directories(shared);
    fs::permissions(shared, fs::perms(01777));
    const fs::path roots = PlantRootsFolder();
    const auto rootsTree = Tree(roots);
    const auto link = [&](const char* name, const fs::path& to, uid_t owner) {
        fs::create_symlink(to, home / name);
        if (owner != 0)
            Give(home / name, 0);
        return (home / name).string();
    };
    // Root's link, left where root keeps its links, hard-linked into the shared folder.
    fs::create_symlink(roots, mSecrets / "roots-link");
    ASSERT_EQ(linkat(AT_FDCWD, (mSecrets / "roots-link").c_str(), AT_FDCWD,
                     (shared / "Plug-Ins").c_str(), 0),
              0);
    const std::string othersLink =
        ": a symbolic link of another user (uid " + std::to_string(NobodyUid()) + "), not followed";
    const std::string movedLink =
        ": a symbolic link in a folder another user may write, not followed";
    struct Case {
        const char* what;
        std::size_t argument;
        std::string path;
        int status;
        std::string said;
    };
    const std::vector<Case> cases = {
        {"a vst prefix through the other user's link", 4, link("VST", roots, NobodyUid()) + "/", 11,
         othersLink},
        {"a vpa prefix, with the log, through the other user's link", 2,
         link("Plug-Ins", roots, NobodyUid()) + "/", 11, othersLink},
        {"the archive through the other user's link, and the staging folder beside it", 0,
         link("Downloads", roots, NobodyUid()) + "/Example", 13, othersLink},
        {"a dpm prefix through root's link moved into the other user's folder", 6,
         link("DPM", roots, 0) + "/", 11, movedLink},
        {"the archive through root's link moved into the other user's folder", 0,
         link("Archives", roots, 0) + "/Example", 13, movedLink},
        {"a vpa prefix through a hard link to root's link in a sticky folder", 2,
         (shared / "Plug-Ins").string() + "/", 11, movedLink},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> arguments = Arguments();
        arguments[c.argument] = c.path;
        PlantOldDestinations();
        const ProgramResult result = Run(arguments);
        ExpectNothingOfRootsTouched(result);
        EXPECT_EQ(result.mStatus, c.status) << result.mStderr;
        EXPECT_NE(result.mStderr.find(c.said), std::string::npos) << result.mStderr;
        EXPECT_EQ(Tree(roots), rootsTree);
    }
}

// A link of root's own on the way to a destination, where nobody else may change it, is
// followed as ever.
TEST_F(InstallerSecurityTest, ALinkOfRootsOwnOnTheWayIsFollowed)
{
    fs::create_directory_symlink(mTarget / "vst", mDir.Path() / "VST");
    std::vector<std::string> throughRootsLink = Arguments();
    throughRootsLink[4] = (mDir.Path() / "VST").string() + "/";
    PlantOldDestinations();
    const ProgramResult result = Run(throughRootsLink);
    EXPECT_EQ(result.mStatus, 0) << result.mStderr;
    ExpectInstalled(mProduct);
}

// The archive lies in a shared folder and is read as root: bytes that another user can change,
// or that are another user's from the start (the name created first, then written into by the
// calling installer's copy), are never installed. The run treats such an archive as one it
// cannot read.
TEST_F(InstallerSecurityTest, AnArchiveAnotherUserCanChangeIsNotRead)
{
    fs::permissions(mInst, fs::perms(01777));
    const std::string allMessages =
        "Vpa extraction failedPak extraction failedVst extraction failedComponent extraction failed"
        "Dpm extraction failedcan't find vpacan't find pakcan't find vstcan't find componentcan't "
        "find rtas";
    struct Case {
        const char* what;
        uid_t owner;
        gid_t group;
        unsigned mode;
        std::string said;
    };
    const std::vector<Case> cases = {
        {"a name the other user made first, then written into", NobodyUid(), NobodyGid(), 0666,
         "owned by another user, not read"},
        {"the other user's archive, read-only", NobodyUid(), NobodyGid(), 0444,
         "owned by another user, not read"},
        {"root's archive that anyone may write", 0, 0, 0666, "writable by another user, not read"},
        {"root's archive that another group may write", 0, NobodyGid(), 0664,
         "writable by another user, not read"},
        {"root's archive of root's group", 0, 0, 0664, ""},
#if defined(__linux__)
        // The group bits of a file with an access list are its mask: rw-rw-r-- root root.
        {"root's archive that an access list lets the other user write", 0, 0, 0664,
         "writable by another user, not read"},
#endif
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PlantOldDestinations();
        fs::remove(mArchive);
        WriteFile(mArchive, ProductArchive(mProduct));
        ASSERT_EQ(chown(mArchive.c_str(), c.owner, c.group), 0);
        ASSERT_EQ(chmod(mArchive.c_str(), c.mode), 0);
        if (std::string(c.what).find("access list") != std::string::npos)
            GrantWriteByAccessList(mArchive, NobodyUid());
        const ProgramResult result = Run(Arguments());
        ExpectNothingOfRootsTouched(result);
        if (c.said.empty()) {
            EXPECT_EQ(result.mStatus, 0) << result.mStderr;
            ExpectInstalled(mProduct);
            continue;
        }
        EXPECT_EQ(result.mStatus, 10);
        EXPECT_EQ(result.mStdout, allMessages);
        EXPECT_EQ(result.mStderr, "zurinstall: " + mArchive.string() + ": " + c.said + "\n");
        EXPECT_EQ(Log(), LogBytes(gNoItemMarkers));
        for (const char* kind : gKinds)
            ExpectOld(kind);
    }
}

// The other user may write the folder that holds the staging folder, and swaps a folder of
// root's that it can write, holding its own bundle, for the staging folder right after root
// made it (strace holds the run there for the swap). The run never works in what it did not
// make: nothing installed is the other user's or writable by them.
TEST_F(InstallerSecurityTest, AFolderSwappedInForTheNewStagingFolderIsNotWorkedIn)
{
    ASSERT_TRUE(fs::exists("/usr/bin/strace")) << "strace is installed by scripts/install-deps.sh";
    Give(mInst, 0755);
    // A folder of root's that anyone may write, as a run under umask 000 once left.
    const fs::path decoy = mInst / "decoy";
    fs::create_directories(decoy);
    fs::permissions(decoy, fs::perms(0777));
    fs::create_directories(decoy / "Example.vst" / "Contents");
    WriteFile(decoy / "Example.vst" / "Contents" / "Planted", "the other user's");
    for (const fs::path& path : {decoy / "Example.vst", decoy / "Example.vst" / "Contents",
                                 decoy / "Example.vst" / "Contents" / "Planted"})
        Give(path, 0777);
    PlantOldDestinations();
    const pid_t swapper = StartSwapper(mStaging.string(), decoy.string());
    ASSERT_GE(swapper, 0);
    std::vector<std::string> arguments = {"-f",
                                          "-o",
                                          "/dev/null",
                                          "-E",
                                          "ASAN_OPTIONS=detect_leaks=0",
                                          "-e",
                                          "trace=mkdirat",
                                          "-e",
                                          "inject=mkdirat:delay_exit=500000:when=1",
                                          ZUR_INSTALL_PATH};
    for (const std::string& argument : Arguments())
        arguments.push_back(argument);
    ProgramOptions options;
    options.mTimeLimit = gTimeout;
    const ProgramResult result = RunProgram("/usr/bin/strace", arguments, options);
    int swap = -1;
    ASSERT_EQ(waitpid(swapper, &swap, 0), swapper);
    ASSERT_TRUE(WIFEXITED(swap) && WEXITSTATUS(swap) == 0) << "the swap did not happen";
    ExpectNothingOfRootsTouched(result);
    EXPECT_EQ(result.mStatus, 0) << result.mStderr;
    ExpectInstalled(mProduct);
    struct stat status {};
    for (fs::recursive_directory_iterator it(Destination("vst")), end; it != end; ++it) {
        ASSERT_EQ(lstat(it->path().c_str(), &status), 0);
        EXPECT_EQ(status.st_uid, 0u) << it->path();
        EXPECT_EQ(status.st_mode & 022u, 0u) << it->path();
    }
    // What the other user planted is theirs still, where the swap put it.
    EXPECT_EQ(ReadFile(mStaging / "Example.vst" / "Contents" / "Planted"), "the other user's");
}

// The calling installer runs with umask 000. Nothing the run installs is group- or
// other-writable, so the other user cannot rewrite an installed file in root's prefixes.
TEST_F(InstallerSecurityTest, NothingInstalledIsWritableByOthersWhateverTheUmask)
{
    for (const mode_t callersMask : {mode_t(0), mode_t(002), mode_t(077)}) {
        SCOPED_TRACE(callersMask);
        PlantOldDestinations();
        const mode_t saved = umask(callersMask);
        const ProgramResult result = Run(Arguments());
        umask(saved);
        ASSERT_EQ(result.mStatus, 0) << result.mStderr;
        ExpectInstalled(mProduct);
        const mode_t forbidden = callersMask | 022;
        int entries = 0;
        for (const char* kind : gKinds) {
            std::vector<fs::path> paths = {Destination(kind)};
            if (fs::is_directory(Destination(kind)))
                for (fs::recursive_directory_iterator it(Destination(kind)), end; it != end; ++it)
                    paths.push_back(it->path());
            for (const fs::path& path : paths) {
                struct stat status {};
                ASSERT_EQ(lstat(path.c_str(), &status), 0);
                EXPECT_EQ(mode_t(status.st_mode & forbidden), mode_t(0))
                    << path << " " << std::oct << (status.st_mode & 07777);
                ++entries;
            }
        }
        EXPECT_GT(entries, 5);
    }
}

// A destination folder of that user's, with a chain of folders of its own at the item's name,
// far deeper than a path can name: the earlier item, exchanged into the staging folder, goes
// with the staging folder in work linear in its depth, on as many threads as removal takes,
// well within the time a run may take.
TEST_F(InstallerSecurityTest, AnotherUsersDeepChainAtADestinationGoesWithTheStagingFolder)
{
    constexpr int depth = 8000;
    // Ten times the slowest run seen under a sanitizer, with room for a loaded machine; a walk
    // from the top for each folder takes minutes.
    constexpr unsigned timeLimit = 45;
    Give(mTarget / "vst", 0755);
    PlantOldDestinations();
    const fs::path chain = Destination("vst");
    fs::remove_all(chain);
    fs::create_directory(chain);
    Give(chain, 0755);
    int folder = open(chain.c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(folder, 0);
    for (int level = 0; level < depth && !HasFailure(); ++level) {
        EXPECT_EQ(mkdirat(folder, "d", 0755), 0);
        EXPECT_EQ(fchownat(folder, "d", NobodyUid(), NobodyGid(), AT_SYMLINK_NOFOLLOW), 0);
        const int below = openat(folder, "d", O_RDONLY | O_DIRECTORY | O_NOFOLLOW);
        close(folder);
        folder = below;
        ASSERT_GE(folder, 0);
        const int file = openat(folder, "f", O_WRONLY | O_CREAT | O_EXCL, 0644);
        EXPECT_GE(file, 0);
        EXPECT_EQ(fchown(file, NobodyUid(), NobodyGid()), 0);
        close(file);
    }
    close(folder);
    ASSERT_FALSE(HasFailure());

    ProgramOptions options;
    options.mTimeLimit = timeLimit;
    const ProgramResult result = Install(Arguments(), options);
    ExpectNothingOfRootsTouched(result);
    EXPECT_EQ(result.mStatus, 0) << result.mStderr;
    EXPECT_EQ(Log(), gSuccessLog);
    ExpectInstalled(mProduct);
    std::vector<std::string> beside;
    for (fs::directory_iterator it(mInst), end; it != end; ++it)
        beside.push_back(it->path().filename().string());
    EXPECT_EQ(beside, std::vector<std::string>{mArchive.filename().string()});
    // What a run that did not end left is too deep for the temporary folder's own cleanup.
    for (const std::string& name : beside) {
        if (name != mArchive.filename().string()) {
            EXPECT_EQ(Zur::Vorn::Fs::RemoveTree((mInst / name).string()), 0) << name;
        }
    }
    EXPECT_EQ(Zur::Vorn::Fs::RemoveTree(chain.string()), 0);
}

// An upgrade takes each file of the earlier installation whose bytes are the new ones at the same
// path instead of writing it again, but only a file that nobody else could have made or changed:
// another user's file, a file with a second link, a group-writable file and a file of another
// mode are written anew. What is installed is the new product, byte for byte, either way.
TEST_F(InstallerSecurityTest, AnUpgradeReusesOnlyUnchangedFilesNobodyElseCouldHaveTouched)
{
    ASSERT_EQ(Run(Arguments()).mStatus, 0);
    const auto inode = [](const fs::path& path) {
        struct stat status {};
        EXPECT_EQ(lstat(path.c_str(), &status), 0) << path;
        return status.st_ino;
    };
    // The new product changes one file; the earlier installation has four files tampered with.
    Product next = mProduct;
    next.mVst[1].mData = PatternBytes(5000, 9);
    const fs::path changed = Destination("vst") / "Contents/MacOS/Example";
    const fs::path othersFile = Destination("vpa") / "Contents/Info.plist";
    const fs::path hardLinked = Destination("vpa") / "Contents/MacOS/Example";
    const fs::path groupWritable = Destination("component") / "Contents/Info.plist";
    const fs::path otherMode = Destination("dpm") / "Contents/Info.plist";
    ASSERT_EQ(chown(othersFile.c_str(), NobodyUid(), NobodyGid()), 0);
    fs::create_hard_link(hardLinked, mDir.Path() / "second-name");
    fs::permissions(groupWritable, fs::perms(0664));
    fs::permissions(otherMode, fs::perms(0600));
    const std::set<fs::path> written = {changed, othersFile, hardLinked, groupWritable, otherMode};
    std::map<fs::path, ino_t> before;
    for (const char* kind : gKinds) {
        if (std::string(kind) == "pak") {
            before[Destination(kind)] = inode(Destination(kind));
            continue;
        }
        for (fs::recursive_directory_iterator it(Destination(kind)), end; it != end; ++it)
            if (fs::is_regular_file(it->symlink_status()))
                before[it->path()] = inode(it->path());
    }
    WriteFile(mArchive, ProductArchive(next));

    const ProgramResult result = Run(Arguments());
    ExpectNothingOfRootsTouched(result);
    ASSERT_EQ(result.mStatus, 0) << result.mStderr;
    EXPECT_EQ(Log(), gSuccessLog);
    ExpectInstalled(next);
    int reused = 0;
    for (const auto& [path, earlier] : before) {
        struct stat status {};
        ASSERT_EQ(lstat(path.c_str(), &status), 0) << path;
        // Taken files are the earlier ones, linked; on a file system that clones they would be
        // clones, which this one (ext4, as CI's) cannot make.
        EXPECT_EQ(status.st_ino == earlier, written.count(path) == 0) << path;
        EXPECT_EQ(status.st_uid, 0u) << path;
        EXPECT_EQ(status.st_nlink, 1u) << path;
        EXPECT_EQ(status.st_mode & 07777u, 0644u) << path;
        reused += status.st_ino == earlier;
    }
    EXPECT_EQ(reused, int(before.size() - written.size()));
    EXPECT_EQ(ReadFile(mDir.Path() / "second-name"), ReadFile(hardLinked))
        << "the other name keeps the earlier bytes";
}

namespace {

// Whether the file or folder carries an access list beyond its mode.
bool HasAccessList(const fs::path& path)
{
#if defined(__linux__)
    return lgetxattr(path.c_str(), "system.posix_acl_access", nullptr, 0) >= 0 ||
           lgetxattr(path.c_str(), "system.posix_acl_default", nullptr, 0) >= 0;
#else
    (void)path;
    return false;
#endif
}

class SharedFolderTest : public InstallerSecurityTest {
protected:
    // No installed entry lets anyone but root change it: no group or other write bit, no list.
    void ExpectInstalledPrivate() const
    {
        for (const char* kind : gKinds) {
            std::vector<fs::path> entries = {Destination(kind)};
            if (fs::is_directory(fs::symlink_status(Destination(kind))))
                for (fs::recursive_directory_iterator it(Destination(kind)), end; it != end; ++it)
                    entries.push_back(it->path());
            for (const fs::path& entry : entries) {
                struct stat status {};
                ASSERT_EQ(lstat(entry.c_str(), &status), 0) << entry;
                EXPECT_EQ(status.st_mode & 022u, 0u) << entry;
                EXPECT_FALSE(HasAccessList(entry)) << entry;
            }
        }
    }

    // setfacl, from Debian's acl, which the test command's set-up installs; installed here when a
    // test runs on its own without it.
    static void NeedSetfacl()
    {
        if (!fs::exists("/usr/bin/setfacl"))
            RunProgram("/bin/bash", {ZUR_SOURCE_DIR "/scripts/install-deps.sh", "acl"});
        ASSERT_TRUE(fs::exists("/usr/bin/setfacl")) << "setfacl could not be installed";
    }

    // A default access list granting the other user everything, set by that user on a folder
    // of theirs, as setfacl sets it.
    static void GrantByDefaultList(const fs::path& folder)
    {
        ProgramOptions asNobody;
        asNobody.mUid = NobodyUid();
        asNobody.mGid = NobodyGid();
        const ProgramResult set =
            RunProgram("/usr/bin/setfacl",
                       {"-d", "-m", "u:nobody:rwx,g::rwx,o::rwx", folder.string()}, asNobody);
        ASSERT_EQ(set.mStatus, 0) << set.mStderr;
    }
};

} // namespace

// A process of another user holds a lock on whatever it can open beside the log: the log's
// folder, which every host must be able to list, or a file of its own at the lock's name in a
// folder it may write. No run waits for it, and what it planted is replaced, never locked,
// followed or written.
TEST_F(SharedFolderTest, NoLockAnotherUserCanHoldMakesARunWait)
{
    const fs::path folder = mTarget / "vpa";
    const std::string lock = (folder / ".Example.log.lock").string();
    const std::string folderPath = folder.string();
    const std::string secret = (mSecrets / "secret").string();
    struct Case {
        const char* what;
        std::function<void()> hold;
    };
    const std::vector<Case> cases = {
        {"a shared lock on the log's folder",
         [folderPath] {
             static const int held = open(folderPath.c_str(), O_RDONLY | O_DIRECTORY);
             flock(held, LOCK_SH | LOCK_NB);
             usleep(10000);
         }},
        {"a locked file of its own at the lock's name",
         [lock] {
             static const int held = open(lock.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW, 0666);
             flock(held, LOCK_EX | LOCK_NB);
             usleep(10000);
         }},
        {"a link at the lock's name to a file of root's",
         [lock, secret] {
             static const int made = symlink(secret.c_str(), lock.c_str());
             (void)made;
             usleep(10000);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove(lock);
        Give(folder, 0777);
        const pid_t holder = StartRacer(c.hold);
        PlantOldDestinations();
        const ProgramResult result = Run(Arguments());
        StopRacer(holder);
        ExpectNothingOfRootsTouched(result);
        EXPECT_EQ(result.mStatus, 0) << result.mStderr;
        EXPECT_EQ(result.mStderr, "");
        EXPECT_EQ(Log(), gSuccessLog);
        struct stat standing {};
        ASSERT_EQ(lstat(lock.c_str(), &standing), 0);
        EXPECT_TRUE(S_ISREG(standing.st_mode));
        EXPECT_EQ(standing.st_uid, 0u);
        EXPECT_EQ(standing.st_mode & 07777u, 0600u);
    }
}

#if defined(__linux__)
// The other user makes the archive's folder first in a sticky shared folder and gives it a
// default access list granting them everything, which whatever is made in it inherits; the
// calling installer then puts root's archive there. Nothing installed carries the list or lets
// that user write, whatever the list says.
TEST_F(SharedFolderTest, ADefaultAccessListOnTheArchivesFolderReachesNothingInstalled)
{
    NeedSetfacl();
    const fs::path shared = mDir.Path() / "shared";
    fs::create_directories(shared);
    fs::permissions(shared, fs::perms(01777));
    const fs::path inst = shared / "inst";
    AsUser(NobodyUid(), NobodyGid(),
           [inst] { return mkdir(inst.c_str(), 0755) == 0 ? "" : "no folder"; });
    GrantByDefaultList(inst);
    const fs::path archive = inst / "archive";
    WriteFile(archive, ProductArchive(mProduct));
    // Written as 0644, as a careful caller does: the list's mask then lets nobody else write it.
    fs::permissions(archive, fs::perms(0644));
    // The log's folder passes such a list on too, to a new log and lock file.
    GrantWriteByAccessList(mTarget / "vpa", NobodyUid(), AccessListKind::Default);
    fs::remove(mTarget / "vpa" / "Example.log");
    PlantOldDestinations();
    std::vector<std::string> arguments = Arguments();
    arguments[0] = archive.string();
    const ProgramResult result = Run(arguments);
    ExpectNothingOfRootsTouched(result);
    ASSERT_EQ(result.mStatus, 0) << result.mStderr;
    ExpectInstalled(mProduct);
    ExpectInstalledPrivate();
    for (const char* name : {"Example.log", ".Example.log.lock"}) {
        struct stat status {};
        ASSERT_EQ(lstat((mTarget / "vpa" / name).c_str(), &status), 0) << name;
        EXPECT_EQ(status.st_mode & 022u, 0u) << name;
        EXPECT_FALSE(HasAccessList(mTarget / "vpa" / name)) << name;
    }
}

// The other user keeps exchanging the archive's folder, in a folder they may write, with a
// folder of their own carrying such a list: the archive and the staging folder are reached by
// one walk, so the run never reads root's archive and stages in the other user's folder.
TEST_F(SharedFolderTest, TheArchivesFolderExchangedWithAnotherUsersNeverStagesThere)
{
    NeedSetfacl();
    const fs::path race = mDir.Path() / "race";
    fs::create_directories(race / "inst");
    fs::create_directories(race / "decoy");
    Give(race, 0755);
    Give(race / "decoy", 0777);
    GrantByDefaultList(race / "decoy");
    const fs::path archive = race / "inst" / "archive";
    WriteFile(archive, ProductArchive(mProduct));
    std::vector<std::string> arguments = Arguments();
    arguments[0] = archive.string();
    const std::string inst = (race / "inst").string();
    const std::string decoy = (race / "decoy").string();
    const pid_t racer = StartRacer(
        [inst, decoy] { (void)Zur::Vorn::Fs::Exchange(AT_FDCWD, inst, AT_FDCWD, decoy); });
    int installed = 0;
    for (int run = 0; run < 40 && !HasFailure(); ++run) {
        SCOPED_TRACE("run " + std::to_string(run));
        PlantOldDestinations();
        const ProgramResult result = Run(arguments);
        ExpectNothingOfRootsTouched(result);
        installed += result.mStatus == 0;
        ExpectInstalledPrivate();
    }
    StopRacer(racer);
    EXPECT_GT(installed, 0) << "no run met the archive: the race shows nothing";
}
#endif

// The other user renames a folder of root's holding root's files, which they cannot delete, in
// a folder they may write, to the staging name or to a unique name beside it. The run did not
// make it, so it leaves it whole, says so, and stages beside it.
TEST_F(SharedFolderTest, AFolderOfRootsRenamedToAStagingNameIsLeftWhole)
{
    Give(mInst, 0755);
    for (const std::string name : {"Example Temporary", "Example Temporary.AbC123"}) {
        SCOPED_TRACE(name);
        const fs::path roots = mInst / "roots";
        fs::create_directories(roots / "Example.vpa");
        WriteFile(roots / "Example.vpa" / "root-data", "root's");
        WriteFile(roots / "Example.pak", "root's");
        fs::permissions(roots, fs::perms(0700));
        const TreeMap before = Tree(roots);
        const fs::path renamed = mInst / name;
        ASSERT_EQ(AsUser(NobodyUid(), NobodyGid(),
                         [roots, renamed] {
                             return rename(roots.c_str(), renamed.c_str()) == 0 ? "" : "no";
                         }),
                  "");
        PlantOldDestinations();
        const ProgramResult result = Run(Arguments());
        ExpectNothingOfRootsTouched(result);
        EXPECT_EQ(result.mStatus, 0) << result.mStderr;
        EXPECT_EQ(result.mStderr,
                  "zurinstall: earlier folder left as it is: " + renamed.string() +
                      "/: not a staging folder this tool made; staging beside it\n");
        ExpectInstalled(mProduct);
        EXPECT_EQ(Tree(renamed), before);
        fs::remove_all(renamed);
    }
}
