// Faults that root cannot bypass, and permission faults met as an unprivileged user, against
// the built zurinstall. Each must give the right code and markers, a clear line on stderr, and
// keep every earlier installation whole.
#include "ProductSupport.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <functional>

using namespace ZurTest;

namespace {

class FaultTest : public InstallFixture {
protected:
    void SetUp() override
    {
        InstallFixture::SetUp();
        WriteFile(mArchive, ProductArchive(mProduct));
        PlantOldDestinations();
    }

    // Opens the test's folders to an unprivileged user and returns the options that run as one.
    ProgramOptions AsNobody() const
    {
        for (fs::recursive_directory_iterator it(mDir.Path()), end; it != end; ++it)
            fs::permissions(it->path(),
                            fs::is_directory(it->status()) ? fs::perms(0777) : fs::perms(0666));
        fs::permissions(mDir.Path(), fs::perms(0755));
        // The run reads no archive that another user may write.
        if (fs::exists(mArchive))
            fs::permissions(mArchive, fs::perms(0644));
        ProgramOptions options;
        if (geteuid() == 0) {
            options.mUid = NobodyUid();
            options.mGid = NobodyGid();
        }
        return options;
    }

    static bool HasLine(const std::string& text, const std::string& start)
    {
        return text.rfind(start, 0) == 0 || text.find("\n" + start) != std::string::npos;
    }

    // A fault an unprivileged user meets, and what the run does then.
    struct PermissionCase {
        const char* what;
        std::function<void()> fault;
        int status;
        std::string stdoutText;
        std::string log;
        std::string stderrLine;
        const char* keptOld;
    };

    std::vector<PermissionCase> PermissionCases() const
    {
        return {
            {"the archive's folder is not writable",
             [this] { fs::permissions(mInst, fs::perms(0555)); }, 13, "Staging failed",
             LogBytes("-Staging Fail-"),
             "zurinstall: cannot prepare the staging folder: " + mStaging.string() +
                 "/: Permission denied",
             "vst"},
            {"a destination folder is not writable",
             [this] { fs::permissions(mTarget / "vst", fs::perms(0555)); }, 8, "can't find vst",
             LogBytes("-Vst not found-"),
             "zurinstall: cannot place: " + Destination("vst").string() + ": Permission denied",
             "vst"},
            {"the old destination holds a folder that cannot be emptied",
             [this] {
                 fs::create_directories(Destination("dpm") / "Locked");
                 WriteFile(Destination("dpm") / "Locked" / "file", "x");
                 fs::permissions(Destination("dpm") / "Locked", fs::perms(0555));
             },
             // The new item is placed; the old one, set aside, cannot be deleted at the end.
             0, "", gSuccessLog,
             "zurinstall: cannot remove the staging folder: " + mStaging.string() +
                 "/: Permission denied",
             nullptr},
            // The run's new log takes the name of the one it may not write.
            {"the log cannot be written",
             [this] {
                 WriteFile(mTarget / "vpa" / "Example.log", "old log");
                 fs::permissions(mTarget / "vpa" / "Example.log", fs::perms(0444));
             },
             0, "", gSuccessLog, "", nullptr},
            {"neither the log nor its folder can be written",
             [this] {
                 WriteFile(mTarget / "vpa" / "Example.log", "old log");
                 fs::permissions(mTarget / "vpa" / "Example.log", fs::perms(0444));
                 fs::permissions(mTarget / "vpa", fs::perms(0555));
             },
             6, "can't find vpa", "old log",
             "zurinstall: cannot open the status log: " + Prefix("vpa") +
                 "Example.log: Permission denied",
             "vpa"},
        };
    }

    Product mProduct = SampleProduct();
};

} // namespace

// A staged file that cannot be written in full fails the pak item's extraction; a bundle file
// that cannot be written leaves its bundle not found. Either way stderr says what and why.
TEST_F(FaultTest, AWriteThatFailsSaysWhyAndKeepsTheEarlierItem)
{
    struct Case {
        const char* kind;
        int status;
        std::string stdoutText;
        std::string log;
        std::string stderrLine;
    };
    const long long limit = 1 << 20;
    const std::string large = PatternBytes(limit + 1);
    const std::vector<Case> cases = {
        {"pak", 7, "Pak extraction failedcan't find pak",
         LogBytes("-Pak Extr Fail-", "-Pak not found-"),
         "zurinstall: cannot extract: " + mStaging.string() + "/Example.pak: File too large"},
        {"vpa", 6, "can't find vpa", LogBytes("-Vpa not found-"),
         "zurinstall: cannot write: " + mStaging.string() +
             "/Example.vpa/Contents/Resources/Large: File too large"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        PlantOldDestinations();
        Product product = mProduct;
        // The only file larger than the limit.
        if (std::string(c.kind) == "pak")
            product.mPak = large;
        else
            product.mVpa.push_back({"Contents/Resources/Large", large});
        WriteFile(mArchive, ProductArchive(product));
        ProgramOptions options;
        options.mFileSizeLimit = limit;
        const ProgramResult result = Install(Arguments(), options);
        EXPECT_EQ(result.mStatus, c.status);
        EXPECT_EQ(result.mStdout, c.stdoutText);
        EXPECT_EQ(Log(), c.log);
        EXPECT_TRUE(HasLine(result.mStderr, c.stderrLine)) << result.mStderr;
        EXPECT_EQ(result.mStderr.find("damaged"), std::string::npos) << result.mStderr;
        ExpectOld(c.kind);
        EXPECT_EQ(Tree(Destination("vst")), BundleTree(mProduct.mVst));
        EXPECT_FALSE(fs::exists(mStaging));
    }
}

TEST_F(FaultTest, PermissionFaultsAsAnUnprivilegedUser)
{
    for (const PermissionCase& c : PermissionCases()) {
        SCOPED_TRACE(c.what);
        // An earlier case may leave a folder that cannot be emptied, which only root may remove.
        RemoveEvenLocked(mStaging);
        PlantOldDestinations();
        const ProgramOptions options = AsNobody();
        c.fault();
        const ProgramResult result = Install(Arguments(), options);
        fs::permissions(mInst, fs::perms(0777));
        fs::permissions(mTarget / "vst", fs::perms(0777));
        fs::permissions(mTarget / "vpa", fs::perms(0777));
        EXPECT_EQ(result.mStatus, c.status) << result.mStderr;
        EXPECT_EQ(result.mStdout, c.stdoutText);
        EXPECT_EQ(Log(), c.log);
        if (c.stderrLine.empty()) {
            EXPECT_EQ(result.mStderr, "");
        } else {
            EXPECT_TRUE(HasLine(result.mStderr, c.stderrLine)) << result.mStderr;
        }
        if (c.keptOld) {
            ExpectOld(c.keptOld);
        }
        if (c.status == 0 || c.status == 8) {
            EXPECT_EQ(Tree(Destination("vpa")), BundleTree(mProduct.mVpa));
        }
    }
}

TEST_F(FaultTest, ALinkAtADestinationIsReplacedNotFollowed)
{
    const fs::path elsewhere = mDir.Path() / "elsewhere";
    fs::create_directories(elsewhere / "Contents");
    WriteFile(elsewhere / "Contents" / "Keep", "keep");
    fs::remove_all(Destination("vst"));
    fs::create_directory_symlink(elsewhere, Destination("vst"));
    fs::remove_all(Destination("pak"));
    fs::create_symlink(elsewhere / "Contents" / "Keep", Destination("pak"));
    const ProgramResult result = Install(Arguments());
    EXPECT_EQ(result.mStatus, 0) << result.mStderr;
    EXPECT_EQ(Tree(elsewhere), (TreeMap{{"Contents", "<dir>"}, {"Contents/Keep", "keep"}}));
    EXPECT_FALSE(fs::is_symlink(fs::symlink_status(Destination("vst"))));
    EXPECT_EQ(Tree(Destination("vst")), BundleTree(mProduct.mVst));
    EXPECT_FALSE(fs::is_symlink(fs::symlink_status(Destination("pak"))));
    EXPECT_EQ(ReadFile(Destination("pak")), mProduct.mPak);
}

TEST_F(FaultTest, RunningOutOfMemoryIsAStagingFailure)
{
#if defined(ZUR_SANITIZED)
    GTEST_SKIP() << "a sanitizer's shadow memory does not fit under an address-space limit; the "
                    "plain build runs this";
#else
    // A table of a million records takes far more memory than the limit leaves.
    std::vector<Zur::Vorn::Pak::FileInfo> records;
    for (unsigned index = 0; index < 1000000; ++index)
        records.push_back({"r" + std::to_string(index), 0, 0});
    WriteFile(mArchive, MakeRawArchive(std::uint32_t(records.size()), records, ""));
    ProgramOptions options;
    options.mAddressSpaceLimit = 64ll << 20;
    const ProgramResult result = Install(Arguments(), options);
    EXPECT_EQ(result.mStatus, 13);
    EXPECT_EQ(result.mStdout, "Staging failed");
    EXPECT_EQ(Log(), LogBytes("-Staging Fail-"));
    EXPECT_EQ(result.mStderr,
              "zurinstall: unexpected error: " + mArchive.string() + ": std::bad_alloc\n");
    EXPECT_FALSE(fs::exists(fs::symlink_status(mStaging)));
    for (const char* kind : gKinds)
        ExpectOld(kind);

    // The same limit leaves room for a whole installation.
    WriteFile(mArchive, ProductArchive(mProduct));
    EXPECT_EQ(Install(Arguments(), options).mStatus, 0);
#endif
}

TEST_F(FaultTest, ALinkAtADestinationThatAnotherUserMaySwapDoesNotPassPolling)
{
    // The archive has no dpm item, and a link stands at the dpm destination, in a folder that
    // anyone may write (and not sticky): the link rule does not follow it, so polling does not.
    WriteFile(mArchive, ProductArchiveWithout(mProduct, {"dpm"}));
    const fs::path elsewhere = mDir.Path() / "elsewhere";
    fs::rename(Destination("dpm"), elsewhere);
    fs::create_directory_symlink(elsewhere, Destination("dpm"));
    fs::permissions(Destination("dpm").parent_path(), fs::perms(0777));
    const ProgramResult result = Install(Arguments());
    EXPECT_EQ(result.mStatus, 11);
    EXPECT_EQ(result.mStdout, "Dpm extraction failedcan't find rtasOne or more file are not good");
    EXPECT_EQ(Log(), LogBytes("-VPA Extr Fail-", "-Dpm not found-", "-file(s) not good-"));
    EXPECT_TRUE(fs::is_symlink(fs::symlink_status(Destination("dpm"))));
    EXPECT_EQ(Tree(elsewhere), (TreeMap{{"Contents", "<dir>"}, {"Contents/Old", "old"}}));
}
