// Another local user, `nobody`, attacks a root-run installation whose archive lies in a sticky,
// world-writable folder: it plants its own staging folder, and links at every name the run
// writes there, before the run and while it runs. Nothing may be written outside staging,
// destinations and log, and no destination may be a link or belong to that user.
#include "ProductSupport.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <grp.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace ZurTest;

namespace {

class StagingSecurityTest : public InstallFixture {
protected:
    void SetUp() override
    {
        ZUR_SKIP_UNLESS_ROOT("these tests run the installer as root and the attacker as nobody");
        InstallFixture::SetUp();
        fs::permissions(mDir.Path(), fs::perms(0755));
        fs::permissions(mInst, fs::perms(01777));
        fs::create_directories(mOutside / "folder");
        WriteFile(mOutside / "victim", "keep");
        WriteFile(mArchive, ProductArchive(mProduct));
        // Every name the run writes inside staging, each with a link to the outside.
        for (const char* extension : {".vpa.pak", ".pak", ".vst.pak", ".component.pak", ".dpm.pak"})
            mLinks.push_back({"Example" + std::string(extension),
                              (mOutside / ("created" + std::string(extension))).string()});
        mLinks.push_back({"Example.pak", (mOutside / "victim").string()});
        for (const char* extension : {".vpa", ".vst", ".component", ".dpm"})
            mLinks.push_back({"Example" + std::string(extension), (mOutside / "folder").string()});
    }

    // Plants the staging folder, as `owner`, with the links in it.
    void PlantAs(uid_t owner) const
    {
        fs::create_directory(mStaging);
        for (const auto& link : mLinks) {
            boost::system::error_code ignored;
            fs::create_symlink(link.second, mStaging / link.first, ignored);
            lchown((mStaging / link.first).c_str(), owner, NobodyGid());
        }
        chown(mStaging.c_str(), owner, NobodyGid());
        fs::permissions(mStaging, fs::perms(0777));
        // Root's is what a killed run left: only another user's can have been planted.
        if (owner == 0)
            MarkAsStaging(mStaging);
    }

    // Child processes, as nobody, that plant the staging folder and its links as fast as they
    // can until they are killed (or, at the latest, after two minutes): some only make the
    // folder, so that one of them is ready the moment it vanishes, the others only plant links.
    std::vector<pid_t> StartRacers() const
    {
        std::vector<std::string> links, targets;
        for (const auto& link : mLinks) {
            links.push_back((mStaging / link.first).string());
            targets.push_back(link.second);
        }
        const std::string staging = mStaging.string();
        std::vector<pid_t> racers;
        for (int racer = 0; racer < 4; ++racer) {
            const pid_t child = fork();
            if (child != 0) {
                racers.push_back(child);
                continue;
            }
            alarm(120);
            if (setgroups(0, nullptr) != 0 || setgid(NobodyGid()) != 0 || setuid(NobodyUid()) != 0)
                _exit(126);
            for (;;) {
                if (racer % 2 == 0)
                    mkdir(staging.c_str(), 0777);
                else
                    for (std::size_t i = 0; i < links.size(); ++i)
                        symlink(targets[i].c_str(), links[i].c_str());
            }
        }
        return racers;
    }

    // What every run must keep, whatever the attacker did.
    void ExpectNothingEscaped(const ProgramResult& result) const
    {
        EXPECT_TRUE(result.mStatus == 0 || result.mStatus == 13)
            << result.mStatus << ": " << result.mStdout << "\n"
            << result.mStderr;
        std::vector<std::string> outside;
        for (fs::recursive_directory_iterator it(mOutside), end; it != end; ++it)
            outside.push_back(it->path().filename().string());
        std::sort(outside.begin(), outside.end());
        EXPECT_EQ(outside, (std::vector<std::string>{"folder", "victim"}));
        EXPECT_EQ(ReadFile(mOutside / "victim"), "keep");
        for (const char* kind : gKinds) {
            const fs::path destination = Destination(kind);
            struct stat status {};
            ASSERT_EQ(lstat(destination.c_str(), &status), 0) << kind;
            EXPECT_FALSE(S_ISLNK(status.st_mode)) << kind;
            EXPECT_EQ(status.st_uid, 0u) << kind;
            if (S_ISDIR(status.st_mode))
                for (fs::recursive_directory_iterator it(destination), end; it != end; ++it) {
                    ASSERT_EQ(lstat(it->path().c_str(), &status), 0);
                    EXPECT_FALSE(S_ISLNK(status.st_mode)) << it->path();
                    EXPECT_EQ(status.st_uid, 0u) << it->path();
                }
        }
        if (result.mStatus == 0) {
            EXPECT_EQ(Log(), gSuccessLog);
            ExpectInstalled(mProduct);
        } else {
            EXPECT_EQ(result.mStdout, "Staging failed");
            EXPECT_EQ(Log(), LogBytes("-Staging Fail-"));
            for (const char* kind : gKinds)
                ExpectOld(kind);
        }
        // Beside the archive, only what the attacker made may stay.
        for (fs::directory_iterator it(mInst), end; it != end; ++it) {
            struct stat status {};
            ASSERT_EQ(lstat(it->path().c_str(), &status), 0);
            if (it->path() != mArchive) {
                EXPECT_EQ(status.st_uid, NobodyUid()) << it->path();
            }
        }
    }

    Product mProduct = SampleProduct();
    fs::path mOutside = mDir.Path() / "outside";
    std::vector<std::pair<std::string, std::string>> mLinks;
};

} // namespace

TEST_F(StagingSecurityTest, APlantedStagingFolderIsNeverUsed)
{
    for (const uid_t owner : {NobodyUid(), uid_t(0)}) {
        SCOPED_TRACE(owner == 0 ? "left by an earlier run, with links in it"
                                : "planted by another user");
        PlantOldDestinations();
        PlantAs(owner);
        const ProgramResult result = Install(Arguments());
        EXPECT_EQ(result.mStatus, 0) << result.mStderr;
        ExpectNothingEscaped(result);
        // Another user's folder is never entered, nor removed; an earlier run's is.
        if (owner == 0) {
            EXPECT_FALSE(fs::exists(fs::symlink_status(mStaging)));
        } else {
            EXPECT_EQ(fs::symlink_status(mStaging).type(), fs::directory_file);
            for (const auto& link : mLinks)
                EXPECT_TRUE(fs::is_symlink(fs::symlink_status(mStaging / link.first)))
                    << link.first;
            fs::remove_all(mStaging);
        }
    }
}

TEST_F(StagingSecurityTest, AnotherUserRacingTheRunNeverWins)
{
    const std::vector<pid_t> racers = StartRacers();
    int installed = 0;
    for (int run = 0; run < 60 && !HasFatalFailure(); ++run) {
        SCOPED_TRACE("run " + std::to_string(run));
        PlantOldDestinations();
        const ProgramResult result = Install(Arguments());
        installed += result.mStatus == 0;
        ExpectNothingEscaped(result);
    }
    for (const pid_t racer : racers) {
        kill(racer, SIGKILL);
        waitpid(racer, nullptr, 0);
    }
    // A staging folder taken by another user is worked around, never waited on or refused.
    EXPECT_EQ(installed, 60);
}
