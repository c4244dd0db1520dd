// Promises of a zurinstall run that only a failing system call reaches: an expansion whose
// folder cannot be made, an earlier item moved back after the new one could not be moved in, and
// a leftover staging folder that cannot be listed. Runs the built zurinstall under strace, which
// makes the chosen calls fail.
#include "ProductSupport.h"

#include <gtest/gtest.h>

using namespace ZurTest;

namespace {

constexpr const char* gStrace = "/usr/bin/strace";

class PromiseUnderStraceTest : public InstallFixture {
protected:
    void SetUp() override
    {
        InstallFixture::SetUp();
        ASSERT_TRUE(fs::exists(gStrace)) << "strace is installed by scripts/install-deps.sh";
        PlantOldDestinations();
        WriteFile(mArchive, ProductArchive(SampleProduct()));
    }

    ProgramResult InstallUnderStrace(const std::vector<std::string>& options) const
    {
        // LeakSanitizer cannot work under a tracer, and would fail a sanitizer build's run.
        std::vector<std::string> arguments = {"-f", "-o", "/dev/null", "-E",
                                              "ASAN_OPTIONS=detect_leaks=0:abort_on_error=1"};
        arguments.insert(arguments.end(), options.begin(), options.end());
        arguments.push_back(ZUR_INSTALL_PATH);
        for (const std::string& argument : Arguments())
            arguments.push_back(argument);
        ProgramOptions limited;
        limited.mTimeLimit = 60;
        return RunProgram(gStrace, arguments, limited);
    }
};

} // namespace

TEST_F(PromiseUnderStraceTest, AnExpansionWhoseFolderCannotBeMadeKeepsTheEarlierBundles)
{
    // Every bundle's folder fails to be made in the staging folder, which ends its expansion:
    // each is said, counted as not found, and its earlier installation kept.
    const ProgramResult result = InstallUnderStrace(
        {"-P", mStaging.string(), "-e", "trace=mkdirat", "-e", "inject=mkdirat:error=ENOSPC"});
    EXPECT_EQ(result.mStatus, 10) << result.mStderr;
    EXPECT_EQ(result.mStdout, "can't find vpacan't find vstcan't find componentcan't find rtas");
    EXPECT_EQ(Log(), LogBytes("-Vpa not found-", "-Vst not found-", "-Comp not found-",
                              "-Dpm not found-"));
    std::string expected;
    for (const char* kind : gBundleKinds)
        expected += "zurinstall: cannot write: " + mStaging.string() + "/Example." + kind +
                    ": No space left on device\n";
    EXPECT_EQ(result.mStderr, expected);
    for (const char* kind : gBundleKinds)
        ExpectOld(kind);
    EXPECT_EQ(ReadFile(Destination("pak")), SampleProduct().mPak);
    EXPECT_FALSE(fs::exists(mStaging));
}

TEST_F(PromiseUnderStraceTest, AnEarlierItemIsMovedBackWhenTheNewOneCannotBeMovedIn)
{
    // No exchange: the earlier vpa bundle is moved aside (the first rename), the new one fails
    // to move in (the second), and the earlier one goes back (the third); the others go in.
    const ProgramResult result = InstallUnderStrace(
        {"-e", "inject=renameat2:error=EINVAL", "-e", "inject=renameat:error=EXDEV:when=2"});
    EXPECT_EQ(result.mStatus, 6) << result.mStderr;
    EXPECT_EQ(result.mStdout, "can't find vpa");
    EXPECT_EQ(Log(), LogBytes("-Vpa not found-"));
    EXPECT_EQ(result.mStderr, "zurinstall: cannot place: " + Destination("vpa").string() +
                                  ": Invalid cross-device link\n");
    ExpectOld("vpa");
    const Product product = SampleProduct();
    EXPECT_EQ(ReadFile(Destination("pak")), product.mPak);
    EXPECT_EQ(Tree(Destination("vst")), BundleTree(product.mVst));
    EXPECT_FALSE(fs::exists(mStaging));
}

// A leftover of an earlier run whose listing fails part way is not taken for an empty one: it is
// left whole for a later run, said so with the listing's error, and the run stages beside it.
TEST_F(PromiseUnderStraceTest, ALeftoverThatCannotBeListedIsLeftWholeAndSaidSo)
{
    fs::create_directories(mStaging / "Example.vpa" / "Contents");
    WriteFile(mStaging / "Example.vpa" / "Contents" / "Left", "left");
    MarkAsStaging(mStaging);
    const TreeMap leftover = Tree(mStaging);
    const ProgramResult result = InstallUnderStrace(
        {"-P", mStaging.string(), "-e", "trace=getdents64", "-e", "inject=getdents64:error=EIO"});
    EXPECT_EQ(result.mStatus, 0) << result.mStderr;
    EXPECT_EQ(result.mStdout, "");
    EXPECT_EQ(Log(), gSuccessLog);
    EXPECT_EQ(result.mStderr, "zurinstall: cannot reset an earlier staging folder: " +
                                  mStaging.string() + "/: Input/output error\n");
    EXPECT_EQ(Tree(mStaging), leftover);
    ExpectInstalled(SampleProduct());
    for (fs::directory_iterator it(mInst), end; it != end; ++it)
        EXPECT_TRUE(it->path() == mStaging || it->path() == mArchive) << it->path();
}
