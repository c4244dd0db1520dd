// Another local user, `nobody`, acting while root installs, in each place where it may act:
// the folder that holds the staging folder, the vpa prefix that holds the log, a destination
// folder, the staging name itself. Whatever it does, nothing of root's is read, written or
// removed, no item becomes that user's, and no run blocks.
#include "ProductSupport.h"

#include <gtest/gtest.h>

#include "Fs/RemoveTree.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace ZurTest;

namespace {

constexpr unsigned gTimeout = 30;
constexpr int gTimedOut = 128 + SIGALRM;

class InstallerSecurityTest : public InstallFixture {
protected:
    void SetUp() override
    {
        ASSERT_EQ(geteuid(), 0u) << "these tests run the installer as root and the attacker as nobody";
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

    ProgramResult Run(const std::vector<std::string>& arguments, const std::string& workingDirectory = "") const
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
        EXPECT_EQ(status.st_mode & 07777, 0600u);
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
    void InstallWhileRacing(int runs, const std::function<void()>& race, const std::vector<std::string>& arguments,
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
                if (std::string(entry->d_name).find("Temporary") != std::string::npos && entry->d_type == DT_DIR)
                    names.push_back(entry->d_name);
            closedir(listing);
            for (const std::string& name : names) {
                const std::string path = parent + "/" + name;
                if (rename(path.c_str(), (parent + "/stolen-" + std::to_string(++stolen)).c_str()) == 0)
                    symlink(attacker.c_str(), path.c_str());
            }
        };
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
        std::function<void(std::vector<std::string>& arguments, fs::path& parent, std::string& workingDirectory)> setUp;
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

// The vpa prefix is a folder that user can write, as a per-user plug-in folder is: what it
// puts at the log's name is never followed, emptied, written, replaced or waited on.
TEST_F(InstallerSecurityTest, WhatAnotherUserPutsAtTheLogsName)
{
    const fs::path log = mTarget / "vpa" / "Example.log";
    const std::vector<std::pair<const char*, std::function<void()>>> cases = {
        {"a link to a file of root's", [&] { fs::create_symlink(mSecrets / "secret", log); }},
        {"a FIFO", [&] { ASSERT_EQ(mkfifo(log.c_str(), 0666), 0); }},
        {"a file of that user's", [&] { WriteFile(log, "the user's own"); }},
    };
    Give(mTarget / "vpa", 0777);
    for (const auto& [what, plant] : cases) {
        SCOPED_TRACE(what);
        fs::remove(log);
        plant();
        Give(log, 0644);
        struct stat planted {};
        ASSERT_EQ(lstat(log.c_str(), &planted), 0);
        for (int run = 0; run < 3; ++run) {
            PlantOldDestinations();
            const ProgramResult result = Run(Arguments());
            ExpectNothingOfRootsTouched(result);
            EXPECT_EQ(result.mStatus, 0) << result.mStderr;
            EXPECT_EQ(result.mStderr.rfind("zurinstall: cannot open the status log: " + log.string() + ": ", 0), 0u) << result.mStderr;
            ExpectInstalled(mProduct);
            struct stat standing {};
            ASSERT_EQ(lstat(log.c_str(), &standing), 0);
            EXPECT_EQ(standing.st_ino, planted.st_ino);
            EXPECT_EQ(standing.st_size, planted.st_size);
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
            rename(destination.c_str(), (destination + ".moved-" + std::to_string(++moved)).c_str()) == 0)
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
        InstallWhileRacing(5, [staging] {
            static unsigned made = 0;
            for (int folder = 0; folder < 100; ++folder)
                mkdir((staging + "/d" + std::to_string(++made)).c_str(), 0777);
        }, Arguments());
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

// The paths the run is given pass through folders the other user owns (its own plug-in
// folders, its own folder in a shared one): its links there to root's folders or files are
// never followed, so nothing of root's is replaced, read or emptied through them. Links of
// root's own are followed as ever.
TEST_F(InstallerSecurityTest, AnotherUsersLinkOnTheWayIsNeverFollowed)
{
    const fs::path home = mDir.Path() / "home";
    fs::create_directories(home);
    Give(home, 0755);
    // Root's own folder, with an earlier item, a log and a leftover staging folder of its own.
    const fs::path roots = mSecrets / "folder";
    fs::create_directories(roots / "Example.vst" / "Contents");
    WriteFile(roots / "Example.vst" / "Contents" / "keep", "keep");
    WriteFile(roots / "Example.log", "root's log");
    fs::create_directories(roots / "Example Temporary");
    WriteFile(roots / "Example Temporary" / "root-data", "root's");
    WriteFile(roots / "Example", ProductArchive(mProduct));
    fs::permissions(roots / "Example", fs::perms(0600));
    const auto rootsTree = Tree(roots);
    const auto link = [&](const char* name, const fs::path& to) {
        fs::create_symlink(to, home / name);
        Give(home / name, 0);
        return (home / name).string();
    };
    const std::string vst = link("VST", roots);
    const std::string plugIns = link("Plug-Ins", roots);
    const std::string archives = link("Downloads", roots);
    struct Case {
        const char* what;
        std::vector<std::string> arguments;
        int status;
    };
    std::vector<std::string> throughVst = Arguments();
    throughVst[4] = vst + "/";
    std::vector<std::string> throughLog = Arguments();
    throughLog[2] = plugIns + "/";
    std::vector<std::string> throughArchive = Arguments();
    throughArchive[0] = archives + "/Example";
    const std::vector<Case> cases = {
        {"a vst prefix through the link", throughVst, 11},
        {"a vpa prefix, with the log, through the link", throughLog, 11},
        {"the archive through the link, and the staging folder beside it", throughArchive, 13},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PlantOldDestinations();
        const ProgramResult result = Run(c.arguments);
        ExpectNothingOfRootsTouched(result);
        EXPECT_EQ(result.mStatus, c.status) << result.mStderr;
        EXPECT_NE(result.mStderr.find(": a symbolic link of another user (uid " + std::to_string(NobodyUid()) + "), not followed"),
                  std::string::npos)
            << result.mStderr;
        EXPECT_EQ(Tree(roots), rootsTree);
    }

    // A link of root's own on the way is followed.
    fs::remove(home / "VST");
    fs::create_directory_symlink(mTarget / "vst", home / "VST");
    PlantOldDestinations();
    const ProgramResult result = Run(throughVst);
    EXPECT_EQ(result.mStatus, 0) << result.mStderr;
    ExpectInstalled(mProduct);
}

// A destination folder of that user's, with a chain of folders of its own at the item's name,
// far deeper than a path can name: the earlier item, exchanged into the staging folder, goes
// with the staging folder in work linear in its depth, on as many threads as removal takes,
// well within the time a run may take.
TEST_F(InstallerSecurityTest, AnotherUsersDeepChainAtADestinationGoesWithTheStagingFolder)
{
    constexpr int depth = 8000;
    // Four times the slowest run seen under a sanitizer; a walk from the top for each folder takes minutes.
    constexpr unsigned timeLimit = 20;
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
    for (const std::string& name : beside)
        if (name != mArchive.filename().string())
            Zur::Vorn::Fs::RemoveTree((mInst / name).string());
    Zur::Vorn::Fs::RemoveTree(chain.string());
}
