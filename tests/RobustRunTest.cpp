// The run keeps its word near a full disk, with its standard output closed, and when one
// item's work throws; zurpak verify turns running out of memory into trouble, not a crash.
#include "ProductSupport.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#if defined(__linux__)
#include <sys/mount.h>
#endif

using namespace ZurTest;

namespace {

class RobustRunTest : public InstallFixture {
protected:
    static bool HasLine(const std::string& text, const std::string& line)
    {
        return text.rfind(line + "\n", 0) == 0 ||
               text.find("\n" + line + "\n") != std::string::npos;
    }

    Product mProduct = SampleProduct();
};

// A product archive whose vst item is a nested table whose one name never ends: reading it
// takes memory without bound.
[[maybe_unused]] std::string EndlessNameNestedArchive(std::size_t bytes)
{
    std::string archive = MakeRawArchive(1, {}, "");
    archive.append(bytes, 'n');
    return archive;
}

} // namespace

// Each nested archive is expanded straight from the product archive, so the disk takes each
// byte once and what fails near a full disk is what does not fit, the same in every run.
TEST_F(RobustRunTest, NearAFullDiskTheSameItemFailsEveryTimeAndSaysWhy)
{
#if !defined(__linux__)
    GTEST_SKIP() << "a small file system is mounted as tmpfs, which only Linux has";
#else
    ZUR_SKIP_UNLESS_ROOT("mounting a small file system");
    const fs::path small = mDir.Path() / "small";
    fs::create_directories(small);
    // Room for the archive and everything but the large file, which alone needs more.
    const std::size_t large = 40u << 20;
    ASSERT_EQ(mount("tmpfs", small.c_str(), "tmpfs", 0, "size=72m"), 0)
        << "cannot mount a tmpfs: " << std::strerror(errno);
    struct Unmount {
        fs::path mPath;
        ~Unmount() { umount2(mPath.c_str(), MNT_DETACH); }
    } unmount{small};
    mInst = small / "inst";
    mArchive = mInst / "archive";
    mStaging = mInst / "Example Temporary";
    mTarget = small / "target";
    InstallFixture::SetUp();
    mProduct.mVpa.push_back({"Contents/Resources/Large", PatternBytes(large)});
    WriteFile(mArchive, ProductArchive(mProduct));
    for (int run = 0; run < 3; ++run) {
        SCOPED_TRACE("run " + std::to_string(run));
        PlantOldDestinations();
        const ProgramResult result = Install(Arguments());
        EXPECT_EQ(result.mStatus, 6) << result.mStderr;
        EXPECT_EQ(result.mStdout, "can't find vpa");
        EXPECT_EQ(Log(), LogBytes("-Vpa not found-"));
        EXPECT_TRUE(HasLine(result.mStderr,
                            "zurinstall: cannot write: " + mStaging.string() +
                                "/Example.vpa/Contents/Resources/Large: No space left on device"))
            << result.mStderr;
        EXPECT_EQ(result.mStderr.find("damaged"), std::string::npos) << result.mStderr;
        ExpectOld("vpa");
        EXPECT_EQ(ReadFile(Destination("pak")), mProduct.mPak);
        EXPECT_EQ(Tree(Destination("vst")), BundleTree(mProduct.mVst));
        EXPECT_EQ(Tree(Destination("component")), BundleTree(mProduct.mComponent));
        EXPECT_EQ(Tree(Destination("dpm")), BundleTree(mProduct.mDpm));
        EXPECT_FALSE(fs::exists(mStaging));
    }
#endif
}

// A caller that closed its end of the pipe still gets the run's own code, not SIGPIPE's.
TEST_F(RobustRunTest, AClosedStandardOutputKeepsTheRunsCode)
{
    WriteFile(mArchive, "not an archive");
    PlantOldDestinations();
    int pipeEnds[2];
    ASSERT_EQ(pipe(pipeEnds), 0);
    std::vector<std::string> arguments = Arguments();
    std::vector<char*> argv = {const_cast<char*>(ZUR_INSTALL_PATH)};
    for (std::string& argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        close(pipeEnds[0]);
        const int null = open("/dev/null", O_WRONLY);
        if (dup2(pipeEnds[1], 1) < 0 || null < 0 || dup2(null, 2) < 0)
            _exit(126);
        alarm(30);
        execv(argv[0], argv.data());
        _exit(127);
    }
    close(pipeEnds[0]);
    close(pipeEnds[1]);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 10);
    EXPECT_EQ(Log(), LogBytes(gNoItemMarkers));
}

// One item runs out of memory while another has something to say: what the other says comes
// first, whole, and the run ends as a staging failure.
TEST_F(RobustRunTest, AnItemThatThrowsLetsTheOthersSpeakFirst)
{
#if defined(ZUR_SANITIZED)
    GTEST_SKIP() << "a sanitizer's shadow memory does not fit under an address-space limit; the "
                    "plain build runs this";
#else
    PlantOldDestinations();
    // The vpa item has an entry below a file, which cannot be written.
    WriteFile(mArchive,
              ProductArchiveWith(mProduct, {{"vpa", MakeArchive({{"a", "x"}, {"a/b", "y"}})},
                                            {"vst", EndlessNameNestedArchive(96u << 20)}}));
    ProgramOptions options;
    options.mAddressSpaceLimit = 192ll << 20;
    const ProgramResult result = Install(Arguments(), options);
    EXPECT_EQ(result.mStatus, 13) << result.mStderr;
    EXPECT_EQ(result.mStdout, "Staging failed");
    EXPECT_EQ(Log(), LogBytes("-Staging Fail-"));
    const std::string vpaLine =
        "zurinstall: cannot write: " + mStaging.string() + "/Example.vpa/a/b: a: is not a folder";
    const std::string failure =
        "zurinstall: unexpected error: " + mArchive.string() + ": std::bad_alloc";
    EXPECT_TRUE(HasLine(result.mStderr, vpaLine)) << result.mStderr;
    EXPECT_TRUE(HasLine(result.mStderr, failure)) << result.mStderr;
    EXPECT_LT(result.mStderr.find(vpaLine), result.mStderr.find(failure)) << result.mStderr;
    EXPECT_FALSE(fs::exists(fs::symlink_status(mStaging)));
    for (const char* kind : gKinds)
        ExpectOld(kind);
#endif
}

// verify of a product whose nested table takes more memory than it may have: trouble, exit 2,
// said by zurpak, and never a crash of a worker thread.
TEST_F(RobustRunTest, VerifyOutOfMemoryIsTroubleNotACrash)
{
#if defined(ZUR_SANITIZED)
    GTEST_SKIP() << "a sanitizer's shadow memory does not fit under an address-space limit; the "
                    "plain build runs this";
#else
    // A table of a million long names takes more than the limit leaves.
    std::vector<TestEntry> records;
    for (unsigned index = 0; index < 1000000; ++index)
        records.push_back({"Contents/" + std::string(200, 'r') + std::to_string(index), ""});
    WriteFile(mArchive, ProductArchiveWith(mProduct, {{"vpa", MakeArchive(records)}}));
    ProgramOptions options;
    options.mAddressSpaceLimit = 200ll << 20;
    std::vector<std::string> arguments = Arguments();
    arguments.insert(arguments.begin(), "verify");
    const ProgramResult result = Zurpak(arguments, options);
    EXPECT_EQ(result.mStatus, 2) << result.mStderr;
    EXPECT_EQ(result.mStderr.rfind("zurpak: ", 0), 0u) << result.mStderr;
#endif
}
