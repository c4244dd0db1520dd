// zurpak run as root over folders that another local user, `nobody`, can write. That user flips a
// name there between two forms while root runs the tool again and again: a folder and a link to a
// folder only root may read, a file and a FIFO, a file and a link to a file only root may read, a
// link to root's folder and a link to a folder of its own. Whatever it does, nothing of root's is
// read (its bytes and its names never show in an output or an archive), written or removed, and
// no run blocks.
#include "ProductSupport.h"

#include <gtest/gtest.h>

#include <functional>

#include <cstdio>

#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace ZurTest;

namespace {

constexpr int gRuns = 40;
// No run takes a second; a run that meets this limit blocked.
constexpr unsigned gTimeLimit = 20;
constexpr int gBlocked = 128 + SIGALRM;

const std::string gSecret = "root's secret, 32 bytes of it...";
const std::string gSecretName = "secret-name";

ProgramResult Zurpak(const std::vector<std::string>& arguments)
{
    ProgramOptions options;
    options.mTimeLimit = gTimeLimit;
    return RunProgram(ZURPAK_PATH, arguments, options);
}

void Own(const fs::path& path)
{
    ASSERT_EQ(lchown(path.c_str(), NobodyUid(), NobodyGid()), 0) << path;
}

void OwnAll(const fs::path& root)
{
    Own(root);
    for (fs::recursive_directory_iterator it(root), end; it != end; ++it)
        Own(it->path());
}

// A child process, as nobody, that runs `flip` as fast as it can until it is ended (at the latest
// after two minutes).
class Racer {
public:
    explicit Racer(const std::function<void()>& flip)
    {
        mPid = fork();
        if (mPid != 0)
            return;
        alarm(120);
        if (setgroups(0, nullptr) != 0 || setgid(NobodyGid()) != 0 || setuid(NobodyUid()) != 0)
            _exit(126);
        for (;;)
            flip();
    }
    ~Racer()
    {
        kill(mPid, SIGKILL);
        waitpid(mPid, nullptr, 0);
    }
    Racer(const Racer&) = delete;
    Racer& operator=(const Racer&) = delete;

private:
    pid_t mPid;
};

// Swaps what two names hold in one step, so that neither name is ever missing.
void Swap(const std::string& one, const std::string& other)
{
#if defined(__APPLE__)
    renamex_np(one.c_str(), other.c_str(), RENAME_SWAP);
#else
    renameat2(AT_FDCWD, one.c_str(), AT_FDCWD, other.c_str(), RENAME_EXCHANGE);
#endif
}

class ZurpakSecurityTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(geteuid(), 0u) << "these tests run zurpak as root and the other user as nobody";
        fs::permissions(mDir.Path(), fs::perms(0755));
        // What only root may see: a folder of names, a file of bytes.
        fs::create_directories(mRootOnly);
        fs::permissions(mRootOnly, fs::perms(0700));
        WriteFile(mRootOnly / gSecretName, gSecret);
        fs::permissions(mRootOnly / gSecretName, fs::perms(0600));
        mRootOnlyBefore = Tree(mRootOnly);
        // The other user's own folder, on the same file system, for what it keeps at hand.
        fs::create_directories(mSpare);
        Own(mSpare);
    }

    std::string Spare(const std::string& name) const { return (mSpare / name).string(); }

    // Runs the tool gRuns times while `flip` races it, and checks each run with `check` beside
    // what every run must keep. Ends at the first run that blocked.
    void Race(const std::function<void()>& flip, const std::function<ProgramResult()>& run,
              const std::function<void(const ProgramResult&)>& check)
    {
        const Racer racer(flip);
        for (int index = 0; index < gRuns && !HasFatalFailure(); ++index) {
            SCOPED_TRACE("run " + std::to_string(index));
            const ProgramResult result = run();
            ASSERT_NE(result.mStatus, gBlocked) << "the run blocked";
            for (const std::string* output : {&result.mStdout, &result.mStderr}) {
                EXPECT_EQ(output->find(gSecret), std::string::npos) << *output;
                EXPECT_EQ(output->find(gSecretName), std::string::npos) << *output;
            }
            check(result);
            EXPECT_EQ(Tree(mRootOnly), mRootOnlyBefore);
        }
    }

    TempDir mDir;
    fs::path mRootOnly = mDir.Path() / "root-only";
    fs::path mSpare = mDir.Path() / "spare";
    TreeMap mRootOnlyBefore;
};

// What an installed product's destinations hold, in prefix folders the other user can write.
class VerifySecurityTest : public ZurpakSecurityTest {
protected:
    void Install(const Product& product)
    {
        WriteFile(mArchive, ProductArchive(product));
        for (const char* kind : gKinds) {
            fs::create_directories(mTarget / kind);
            fs::permissions(mTarget / kind, fs::perms(01777));
        }
        const std::vector<std::string> arguments = Arguments();
        ASSERT_EQ(RunProgram(ZUR_INSTALL_PATH, {arguments.begin() + 1, arguments.end()}).mStatus, 0);
        fs::remove(mTarget / "vpa" / "Example.log");
        OwnAll(Destination());
    }

    std::vector<std::string> Arguments() const
    {
        std::vector<std::string> arguments = {"verify", mArchive.string(), "Example"};
        for (const char* kind : gKinds)
            arguments.push_back((mTarget / kind).string() + "/");
        return arguments;
    }

    fs::path Destination() const { return mTarget / "vpa" / "Example.vpa"; }

    fs::path mArchive = mDir.Path() / "Example";
    fs::path mTarget = mDir.Path() / "target";
};

} // namespace

// Row 5: the destination folder flipped between a folder and a link to a folder only root may
// read. The link is a difference; what it leads to is never listed.
TEST_F(VerifySecurityTest, AFolderFlippedWithALinkIsNeverFollowed)
{
    const Product product = SampleProduct();
    Install(product);
    fs::create_directory_symlink(mRootOnly, mSpare / "link");
    Own(mSpare / "link");
    const std::string destination = Destination().string(), link = Spare("link");
    Race([&] { Swap(destination, link); },
        [&] { return Zurpak(Arguments()); },
        [&](const ProgramResult& result) { EXPECT_TRUE(result.mStatus == 0 || result.mStatus == 1) << result.mStdout << result.mStderr; });
}

// Row 6: a file below the destination flipped with a FIFO. The FIFO cannot be read; the run
// goes on.
TEST_F(VerifySecurityTest, AFileFlippedWithAFifoNeverBlocks)
{
    Product product = SampleProduct();
    // Many files of one folder, all flipped at once, so that one of them is met in the act.
    product.mVpa.clear();
    for (int index = 0; index < 16; ++index)
        product.mVpa.push_back({"Contents/f" + std::to_string(index), "the same bytes"});
    Install(product);
    std::vector<std::pair<std::string, std::string>> pairs;
    for (const TestEntry& entry : product.mVpa) {
        const std::string fifo = Spare("fifo" + std::to_string(pairs.size()));
        ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
        Own(fifo);
        pairs.push_back({(Destination() / entry.mPath).string(), fifo});
    }
    Race(
        [&] {
            for (const auto& [name, fifo] : pairs)
                Swap(name, fifo);
        },
        [&] { return Zurpak(Arguments()); },
        [&](const ProgramResult& result) { EXPECT_TRUE(result.mStatus == 0 || result.mStatus == 1) << result.mStdout << result.mStderr; });
}

// Row 7: a file of the packed tree flipped with a link to a file only root may read, and with a
// FIFO. The archive holds the tree's own bytes or is not made; the run never blocks.
TEST_F(ZurpakSecurityTest, AFileOfThePackedTreeFlippedIsNeverReadThrough)
{
    const fs::path tree = mDir.Path() / "tree", archive = mDir.Path() / "out" / "a.pak";
    fs::create_directories(mDir.Path() / "out");
    const std::string own(gSecret.size(), 'u');
    const std::string file = (tree / "f").string(), other = Spare("other");
    struct Case {
        const char* what;
        std::function<void()> plant; // the other form, at `other`
    };
    const std::vector<Case> cases = {
        {"a link to root's file", [&] { fs::create_symlink(mRootOnly / gSecretName, other); }},
        {"a FIFO", [&] { ASSERT_EQ(mkfifo(other.c_str(), 0600), 0); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(tree);
        fs::remove(other);
        fs::create_directories(tree / "sub");
        // A large file before it, so that its look and its read lie apart.
        WriteFile(tree / "a-large", PatternBytes(2 << 20));
        WriteFile(tree / "sub" / "g", "g");
        WriteFile(file, own);
        OwnAll(tree);
        c.plant();
        Own(other);
        Race(
            [&] { Swap(file, other); },
            [&] {
                fs::remove(archive);
                return Zurpak({"create", archive.string(), tree.string()});
            },
            [&](const ProgramResult& result) {
                EXPECT_EQ(ReadFile(archive).find(gSecret), std::string::npos);
                if (result.mStatus == 0) {
                    EXPECT_NE(ReadFile(archive).find(own), std::string::npos);
                } else {
                    EXPECT_EQ(result.mStatus, 1);
                    EXPECT_EQ(result.mStderr.rfind("zurpak: " + file + ": ", 0), 0u) << result.mStderr;
                    EXPECT_FALSE(fs::exists(archive));
                }
            });
    }
}

// Row 10: the folder to extract into is a name in a sticky folder, planted by the other user as a
// link to root's folder, and flipped with a link to a folder of its own. Neither is followed.
TEST_F(ZurpakSecurityTest, ExtractFollowsNoLinkOfAnotherUserAtTheFolder)
{
    const fs::path sticky = mDir.Path() / "sticky", own = mSpare / "own", archive = mDir.Path() / "a.pak";
    fs::create_directories(sticky);
    fs::permissions(sticky, fs::perms(01777));
    fs::create_directories(own);
    Own(own);
    WriteFile(archive, MakeArchive({{gSecretName, "the other user's bytes"}, {"planted", "x"}}));
    const std::string dir = (sticky / "dir").string(), other = Spare("link");
    fs::create_directory_symlink(mRootOnly, dir);
    fs::create_directory_symlink(own, other);
    Own(dir);
    Own(other);
    Race([&] { Swap(dir, other); },
        [&] { return Zurpak({"extract", archive.string(), dir}); },
        [&](const ProgramResult& result) {
            EXPECT_EQ(result.mStatus, 1);
            EXPECT_EQ(result.mStdout, "");
            EXPECT_EQ(result.mStderr, "zurpak: " + dir + ": is a symbolic link of another user (uid " + std::to_string(NobodyUid()) +
                                          ") in a folder of uid 0: not followed\n");
            EXPECT_TRUE(fs::is_empty(own));
        });
}

// Which link at the folder to extract into is followed: the caller's own, and one that belongs
// to the owner of the folder it stands in; another user's in someone else's folder is not,
// however the folder is named.
TEST_F(ZurpakSecurityTest, ExtractFollowsTheLinksItMay)
{
    const fs::path sticky = mDir.Path() / "sticky", archive = mDir.Path() / "a.pak";
    fs::create_directories(sticky);
    fs::permissions(sticky, fs::perms(01777));
    WriteFile(archive, MakeArchive({{"new", "new"}}));
    struct Case {
        const char* what;
        fs::path link;
        uid_t owner;
        std::string suffix; // appended to the link's path on the command line
        bool followed;
    };
    const std::vector<Case> cases = {
        {"root's own link in the sticky folder", sticky / "mine", 0, "", true},
        {"the other user's link in its own folder", mSpare / "its", NobodyUid(), "", true},
        {"the other user's link in the sticky folder", sticky / "its", NobodyUid(), "", false},
        {"the same, named with a final slash", sticky / "its", NobodyUid(), "/", false},
        {"the same, named with a final dot", sticky / "its", NobodyUid(), "/.", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path target = mDir.Path() / "target";
        fs::remove_all(target);
        fs::create_directories(target);
        fs::remove(c.link);
        fs::create_directory_symlink(target, c.link);
        ASSERT_EQ(lchown(c.link.c_str(), c.owner, NobodyGid()), 0);
        const ProgramResult result = Zurpak({"extract", archive.string(), c.link.string() + c.suffix});
        if (c.followed) {
            EXPECT_EQ(result.mStatus, 0) << result.mStderr;
            EXPECT_EQ(result.mStderr, "");
            EXPECT_EQ(Tree(target), (TreeMap{{"new", "new"}}));
        } else {
            EXPECT_EQ(result.mStatus, 1);
            EXPECT_EQ(result.mStderr, "zurpak: " + c.link.string() + c.suffix + ": is a symbolic link of another user (uid " +
                                          std::to_string(NobodyUid()) + ") in a folder of uid 0: not followed\n");
            EXPECT_TRUE(fs::is_empty(target));
        }
        fs::remove(c.link);
    }
}
