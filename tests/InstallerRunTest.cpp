// Runs the built zurinstall as the calling installer does and compares exit status, stdout,
// log bytes and the trees left on disk.
#include "ProductSupport.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#if defined(__linux__)
#include <linux/fiemap.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#endif

#include <cstdlib>
#include <thread>

// The polling passes are counted and cut short only by a usleep preloaded into the run.
#if defined(__linux__) && !defined(ZUR_POLLING_CLOCK_PATH)
#error "tests/CMakeLists.txt builds the preloaded polling clock on Linux"
#endif

using namespace ZurTest;

class InstallerRunTest : public InstallFixture {};

// The baseline: status 0 with both output streams empty, so all that a good run says goes to the
// log.
TEST_F(InstallerRunTest, InstallsEveryItemAndReportsSuccess)
{
    const Product product = SampleProduct();
    WriteFile(mArchive, ProductArchive(product));
    const ProgramResult result = Install(Arguments());
    EXPECT_EQ(result.mStatus, 0);
    EXPECT_EQ(result.mStdout, "");
    EXPECT_EQ(result.mStderr, "");
    EXPECT_EQ(Log(), gSuccessLog);
    ExpectInstalled(product);
    EXPECT_FALSE(fs::exists(mStaging));
    // The archive is read after the run, so this checks that nothing else lies beside it.
    EXPECT_EQ(Tree(mInst), (TreeMap{{"archive", ReadFile(mArchive)}}));
}

TEST_F(InstallerRunTest, ReplacesEarlierInstallationsAndStaleStaging)
{
    const Product product = SampleProduct();
    WriteFile(mArchive, ProductArchive(product));
    PlantOldDestinations();
    // A vpa destination that is a file, and a staging folder left by an earlier run whose
    // content must not reach any destination.
    fs::remove_all(Destination("vpa"));
    WriteFile(Destination("vpa"), "a file where the bundle goes");
    fs::create_directories(mStaging / "Example.vst" / "Contents");
    WriteFile(mStaging / "Example.vst" / "Contents" / "Stale", "stale");
    WriteFile(mStaging / "Example.pak", "stale");
    MarkAsStaging(mStaging);
    const ProgramResult result = Install(Arguments());
    EXPECT_EQ(result.mStatus, 0);
    EXPECT_EQ(result.mStdout, "");
    EXPECT_EQ(Log(), gSuccessLog);
    ExpectInstalled(product);
    EXPECT_FALSE(fs::exists(mStaging));
}

// An upgrade takes the earlier files that hold the new bytes instead of writing them again, yet
// an installation carries nothing of the earlier one's but bytes: a file given an extended
// attribute (a quarantine mark, say) and an old time, in a bundle and as the pak file, comes
// back without either, a new file, while a plain file beside them is still taken (linked, on
// this file system, ext4 as CI's).
TEST_F(InstallerRunTest, AnUpgradeWritesAnewAFileThatCarriesMoreThanItsBytes)
{
    const Product product = SampleProduct();
    WriteFile(mArchive, ProductArchive(product));
    ASSERT_EQ(Install(Arguments()).mStatus, 0);
    const std::vector<fs::path> marked = {Destination("vst") / "Contents/MacOS/Example",
                                          Destination("pak")};
    const fs::path plain = Destination("vst") / "Contents/Info.plist";
    const auto inode = [](const fs::path& path) {
        struct stat status {};
        EXPECT_EQ(lstat(path.c_str(), &status), 0) << path;
        return status;
    };
    // 1 January 2001.
    const struct timespec old[2] = {{978307200, 0}, {978307200, 0}};
    for (const fs::path& path : marked) {
        if (!SetAttribute(path, "user.quarantine", "x"))
            GTEST_SKIP() << "the temporary folder's file system keeps no user attributes";
        ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), old, 0), 0) << path;
    }
    std::map<fs::path, ino_t> earlier;
    for (const fs::path& path : {marked[0], marked[1], plain})
        earlier[path] = inode(path).st_ino;

    const ProgramResult result = Install(Arguments());
    EXPECT_EQ(result.mStatus, 0) << result.mStderr;
    EXPECT_EQ(result.mStdout, "");
    EXPECT_EQ(Log(), gSuccessLog);
    ExpectInstalled(product);
    for (const fs::path& path : marked) {
        SCOPED_TRACE(path.string());
        EXPECT_EQ(AttributeNames(path), "");
        EXPECT_NE(inode(path).st_mtime, old[1].tv_sec);
        EXPECT_NE(inode(path).st_ino, earlier[path]);
    }
    EXPECT_EQ(inode(plain).st_ino, earlier[plain]) << "a plain file is still taken";
}

#if defined(__linux__)
namespace {

// Where on the disk the file's data begins, 0 where it cannot be told: a clone's data is where its
// file's is.
std::uint64_t WhereDataBegins(const fs::path& path)
{
    const int file = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    // The map and room for one extent after it.
    alignas(fiemap) char buffer[sizeof(fiemap) + sizeof(fiemap_extent)] = {};
    auto* map = reinterpret_cast<fiemap*>(buffer);
    map->fm_length = FIEMAP_MAX_OFFSET;
    map->fm_flags = FIEMAP_FLAG_SYNC;
    map->fm_extent_count = 1;
    const bool mapped = file >= 0 && ioctl(file, FS_IOC_FIEMAP, map) == 0;
    if (file >= 0)
        close(file);
    return mapped && map->fm_mapped_extents == 1 ? map->fm_extents[0].fe_physical : 0;
}

} // namespace

// On a file system that clones (XFS on a loop device), an unchanged upgrade takes each earlier
// file that carries only its bytes by a link, the cheaper way, and clones only what it may not
// link: every such file is the earlier inode, while a file given an extended attribute comes
// back a new inode whose data is where the earlier one's was (which a file written anew, made
// while the earlier one still stands, cannot be), and that carries no attribute.
TEST_F(InstallerRunTest, OnAFileSystemThatClonesAnUpgradeLinksFirstAndClonesWhatItMayNotLink)
{
    ZUR_SKIP_UNLESS_ROOT("the test mounts an XFS image on a loop device");
    if (!fs::exists("/dev/loop-control"))
        GTEST_SKIP() << "this system has no loop devices to mount an image on";
    if (!fs::exists("/usr/sbin/mkfs.xfs"))
        RunProgram("/bin/bash", {ZUR_SOURCE_DIR "/scripts/install-deps.sh", "xfsprogs"});
    ASSERT_TRUE(fs::exists("/usr/sbin/mkfs.xfs")) << "xfsprogs could not be installed";
    // XFS's smallest file system; the image is sparse.
    const LoopDisk disk(mDir.Path(), "xfs", 300 << 20);
    InstallFixture::SetUp(); // the archive's and the destinations' folders, now on that disk
    const Product product = SampleProduct();
    WriteFile(mArchive, ProductArchive(product));
    ASSERT_EQ(Install(Arguments()).mStatus, 0);
    const fs::path marked = Destination("vst") / "Contents/MacOS/Example";
    ASSERT_TRUE(SetAttribute(marked, "user.quarantine", "x"));
    const std::uint64_t markedData = WhereDataBegins(marked);
    ASSERT_NE(markedData, 0u);
    const auto inode = [](const fs::path& path) {
        struct stat status {};
        EXPECT_EQ(lstat(path.c_str(), &status), 0) << path;
        return status.st_ino;
    };
    // Every installed file but the log, which each run writes anew.
    std::map<fs::path, ino_t> earlier;
    for (fs::recursive_directory_iterator it(mTarget), end; it != end; ++it)
        if (fs::is_regular_file(it->symlink_status()) && it->path() != mTarget / "vpa/Example.log")
            earlier[it->path()] = inode(it->path());

    const ProgramResult result = Install(Arguments());
    EXPECT_EQ(result.mStatus, 0) << result.mStderr;
    EXPECT_EQ(Log(), gSuccessLog);
    ExpectInstalled(product);
    ASSERT_GT(earlier.size(), 2u);
    for (const auto& [path, number] : earlier) {
        SCOPED_TRACE(path.string());
        if (path != marked) {
            EXPECT_EQ(inode(path), number) << "a file of its bytes alone is linked";
            continue;
        }
        EXPECT_NE(inode(path), number);
        EXPECT_EQ(WhereDataBegins(path), markedData) << "a file with an attribute is cloned";
        EXPECT_EQ(AttributeNames(path), "");
    }
}
#endif

TEST_F(InstallerRunTest, ComposesPathsByPlainConcatenation)
{
    const Product product = SampleProduct();
    struct Case {
        const char* what;
        std::string archiveName;
        std::string base;
        std::string prefix; // for every kind; relative to the test directory
        std::string workingDirectory;
    };
    const std::vector<Case> cases = {
        {"one prefix shared by all kinds", "archive", "Example", "shared/", ""},
        {"a prefix without a final slash", "archive", "Example", "glued", ""},
        {"an empty base name", "archive", "", "shared/", ""},
        {"a longer archive name", "product.archive", "Example", "shared/", ""},
        {"an archive path of exactly 7 bytes", "archive", "Example", "shared/", "inst"},
    };
    for (const Case& c : cases) {
        TempDir dir;
        fs::create_directories(dir.Path() / "inst");
        fs::create_directories(dir.Path() / "shared");
        const fs::path archive = dir.Path() / "inst" / c.archiveName;
        WriteFile(archive, ProductArchive(product, c.base));
        const std::string prefix =
            (dir.Path() / c.prefix).string() + (c.prefix.back() == '/' ? "/" : "");
        const std::string archiveArgument =
            c.workingDirectory.empty() ? archive.string() : c.archiveName;
        ProgramOptions options;
        if (!c.workingDirectory.empty())
            options.mWorkingDirectory = (dir.Path() / c.workingDirectory).string();
        const ProgramResult result =
            Install({archiveArgument, c.base, prefix, prefix, prefix, prefix, prefix}, options);
        EXPECT_EQ(result.mStatus, 0) << c.what << result.mStderr;
        EXPECT_EQ(ReadFile(prefix + c.base + ".log"), gSuccessLog) << c.what;
        EXPECT_EQ(Tree(prefix + c.base + ".vpa"), BundleTree(product.mVpa)) << c.what;
        EXPECT_EQ(ReadFile(prefix + c.base + ".pak"), product.mPak) << c.what;
        EXPECT_EQ(Tree(prefix + c.base + ".dpm"), BundleTree(product.mDpm)) << c.what;
        // The staging folder is the archive path less 7 bytes, the base name and " Temporary".
        const std::string archivePath =
            (options.mWorkingDirectory.empty() ? "" : options.mWorkingDirectory + "/") +
            archiveArgument;
        EXPECT_FALSE(
            fs::exists(archivePath.substr(0, archivePath.size() - 7) + c.base + " Temporary"))
            << c.what;
        EXPECT_EQ(fs::directory_iterator(dir.Path() / "inst") != fs::directory_iterator() &&
                      std::next(fs::directory_iterator(dir.Path() / "inst")) ==
                          fs::directory_iterator(),
                  true)
            << c.what;
    }
}

TEST_F(InstallerRunTest, EntrySizesAcrossCopyChunks)
{
    for (std::size_t size : {0, 1, 1023, 1024, 1025, 6 * 1024 * 1024 + 7}) {
        Product product = SampleProduct();
        product.mPak = PatternBytes(size, unsigned(size));
        product.mVpa.push_back(
            {"Contents/Resources/Large", PatternBytes(size, unsigned(size + 1))});
        WriteFile(mArchive, ProductArchive(product));
        const ProgramResult result = Install(Arguments());
        EXPECT_EQ(result.mStatus, 0) << size;
        ExpectInstalled(product);
    }
}

TEST_F(InstallerRunTest, ArchivesThatHoldNoEntryFailEveryKind)
{
    const std::string whole = ProductArchive(SampleProduct());
    const std::string allMessages =
        "Vpa extraction failedPak extraction failedVst extraction failed"
        "Component extraction failedDpm extraction failed"
        "can't find vpacan't find pakcan't find vstcan't find componentcan't find rtas";
    struct Case {
        const char* what;
        std::string bytes;
        bool present;
    };
    const std::vector<Case> cases = {
        {"missing archive", "", false},
        {"foreign signature", "ZIPPAK" + whole.substr(6), true},
        {"version 2", MakeArchive(ProductEntries(SampleProduct()), 2), true},
        {"header cut short", whole.substr(0, 9), true},
        {"empty archive", MakeArchive({}), true},
        {"entries under other names", MakeArchive({{"Other.pak", "x"}, {"example.vpa.pak", "x"}}),
         true},
    };
    PlantOldDestinations();
    for (const Case& c : cases) {
        fs::remove(mArchive);
        if (c.present)
            WriteFile(mArchive, c.bytes);
        const ProgramResult result = Install(Arguments());
        EXPECT_EQ(result.mStatus, 10) << c.what;
        EXPECT_EQ(result.mStdout, allMessages) << c.what;
        EXPECT_EQ(Log(), LogBytes(gNoItemMarkers)) << c.what;
        for (const char* kind : gKinds)
            ExpectOld(kind);
        EXPECT_FALSE(fs::exists(mStaging)) << c.what;
    }
}

TEST_F(InstallerRunTest, NothingToInstallAndNothingInstalledTimesOut)
{
    // With no old item to find, polling runs out: the status becomes 11, and one more marker and
    // message follow those of the missing items.
    WriteFile(mArchive, MakeArchive({}));
    const ProgramResult result = Install(Arguments());
    EXPECT_EQ(result.mStatus, 11);
    EXPECT_EQ(Log(), LogBytes(gNoItemMarkers, "-file(s) not good-"));
    // The final message is 29 bytes long. Output shorter than that would make substr throw and
    // fail the test.
    EXPECT_EQ(result.mStdout.substr(result.mStdout.size() - 29), "One or more file are not good");
}

TEST_F(InstallerRunTest, OnlyTheDpmEntryMissing)
{
    const Product product = SampleProduct();
    WriteFile(mArchive, ProductArchiveWithout(product, {"dpm"}));
    PlantOldDestinations();
    const ProgramResult result = Install(Arguments());
    EXPECT_EQ(result.mStatus, 10);
    EXPECT_EQ(result.mStdout, "Dpm extraction failedcan't find rtas");
    EXPECT_EQ(Log(), LogBytes("-VPA Extr Fail-", "-Dpm not found-"));
    EXPECT_EQ(Tree(Destination("vpa")), BundleTree(product.mVpa));
    ExpectOld("dpm");
}

#ifdef ZUR_POLLING_CLOCK_PATH
// What a run's environment gets so that the preloaded clock makes its pauses take no time,
// besides the clock's own settings.
std::vector<std::string> InstantPauses()
{
    const char* asanOptions = std::getenv("ASAN_OPTIONS");
    return {
        "LD_PRELOAD=" ZUR_POLLING_CLOCK_PATH,
        // The sanitize build's runtime otherwise refuses to start after a preloaded library.
        std::string("ASAN_OPTIONS=") + (asanOptions ? std::string(asanOptions) + ":" : "") +
            "verify_asan_link_order=0",
    };
}

// A prefix that leads into the staging folder, which the run removes at its end: that item is
// installed nowhere, so it is not found, and said; what stands there is no earlier copy, so
// polling fails; the other items are installed.
TEST_F(InstallerRunTest, ADestinationInTheStagingFolderIsThatItemsFailure)
{
    const Product product = SampleProduct();
    WriteFile(mArchive, ProductArchive(product));
    const std::string staging = mStaging.string() + "/";
    struct Case {
        std::size_t kind;
        std::string prefix;
        std::string stdoutText;
        std::string log;
    };
    const std::vector<Case> cases = {
        {1, staging, "can't find pakOne or more file are not good",
         LogBytes("-Pak not found-", "-file(s) not good-")},
        {2, staging + "Example.vpa/", "can't find vstOne or more file are not good",
         LogBytes("-Vst not found-", "-file(s) not good-")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.prefix);
        std::vector<std::string> arguments = Arguments();
        arguments[2 + c.kind] = c.prefix;
        const std::string destination = c.prefix + (c.kind == 1 ? "Example.pak" : "Example.vst");
        ProgramOptions options;
        options.mEnvironment = InstantPauses();
        const ProgramResult result = Install(arguments, options);
        EXPECT_EQ(result.mStatus, 11);
        EXPECT_EQ(result.mStdout, c.stdoutText);
        EXPECT_EQ(result.mStderr, "zurinstall: cannot place: " + destination +
                                      ": it lies in the staging folder, which the run removes\n");
        EXPECT_EQ(Log(), c.log);
        EXPECT_EQ(Tree(Destination("vpa")), BundleTree(product.mVpa));
        EXPECT_FALSE(fs::exists(fs::symlink_status(mStaging)));
    }
}

// The dpm item cannot be placed (its entry is absent), and its destination appears at the
// pause the preloaded clock is told, its pauses taking no time: a destination first seen in
// pass 199 is in time, one first seen in pass 200 is not, and no pass follows the 200th.
TEST_F(InstallerRunTest, TheTwoHundredthPassEndsPollingAsAFailure)
{
    const Product product = SampleProduct();
    WriteFile(mArchive, ProductArchiveWithout(product, {"dpm"}));
    const fs::path heldBack = mTarget / "held back";
    const fs::path callCount = mDir.Path() / "usleep calls";
    const TreeMap heldBackTree = {{"Contents", "<dir>"}, {"Contents/Held", "held"}};
    const std::string notFound = "Dpm extraction failedcan't find rtas";
    const std::string notFoundLog = LogBytes("-VPA Extr Fail-", "-Dpm not found-");
    const std::string late = notFound + "One or more file are not good";
    const std::string lateLog =
        LogBytes("-VPA Extr Fail-", "-Dpm not found-", "-file(s) not good-");
    struct Case {
        int appearsAt; // the pause, from 1, at which the dpm destination appears
        int status;
        std::string stdoutText;
        std::string log;
        int passes;
    };
    const std::vector<Case> cases = {
        {1, 10, notFound, notFoundLog, 1},
        {199, 10, notFound, notFoundLog, 199},
        {200, 11, late, lateLog, 200},
        {201, 11, late, lateLog, 200},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("appears at pause " + std::to_string(c.appearsAt));
        for (const char* kind : gKinds)
            fs::remove_all(Destination(kind));
        fs::remove_all(heldBack);
        fs::remove(callCount);
        fs::create_directories(heldBack / "Contents");
        WriteFile(heldBack / "Contents" / "Held", "held");
        ProgramOptions options;
        options.mEnvironment = InstantPauses();
        options.mEnvironment.insert(options.mEnvironment.end(),
                                    {
                                        "ZURTEST_CLOCK_APPEAR_AT=" + std::to_string(c.appearsAt),
                                        "ZURTEST_CLOCK_FROM=" + heldBack.string(),
                                        "ZURTEST_CLOCK_TO=" + Destination("dpm").string(),
                                        "ZURTEST_CLOCK_COUNT=" + callCount.string(),
                                    });
        options.mTimeLimit = 60;
        const ProgramResult result = Install(Arguments(), options);
        EXPECT_EQ(result.mStatus, c.status);
        EXPECT_EQ(result.mStdout, c.stdoutText);
        EXPECT_EQ(result.mStderr, "");
        EXPECT_EQ(Log(), c.log);
        // Each pass pauses once, first: the clock was in the run, and counted every pass.
        EXPECT_EQ(ReadFile(callCount), std::to_string(c.passes));
        EXPECT_EQ(Tree(Destination("vpa")), BundleTree(product.mVpa));
        EXPECT_EQ(ReadFile(Destination("pak")), product.mPak);
        EXPECT_EQ(Tree(Destination("vst")), BundleTree(product.mVst));
        EXPECT_EQ(Tree(Destination("component")), BundleTree(product.mComponent));
        EXPECT_EQ(Tree(Destination("dpm")), c.appearsAt <= 200 ? heldBackTree : TreeMap{});
        EXPECT_EQ(fs::exists(heldBack), c.appearsAt > 200);
        EXPECT_FALSE(fs::exists(mStaging));
    }
}

// An earlier item may be root's own link to a folder of root's, where nothing new is placed (the
// archive lacks the item): polling opens the destination by the walk's link rule, so that link
// counts as the earlier item does, and the same link made another user's does not.
TEST_F(InstallerRunTest, AnEarlierItemThatIsALinkCountsOnlyAsTheLinkRuleFollowsIt)
{
    const Product product = SampleProduct();
    WriteFile(mArchive, ProductArchiveWithout(product, {"dpm"}));
    const fs::path earlier = mDir.Path() / "earlier dpm";
    fs::create_directories(earlier / "Contents");
    WriteFile(earlier / "Contents" / "Old", "old");
    const std::string notFound = "Dpm extraction failedcan't find rtas";
    struct Case {
        bool nobodys; // the link made nobody's by lchown
        int status;
        std::string stdoutText;
        std::string log;
    };
    const std::vector<Case> cases = {
        {false, 10, notFound, LogBytes("-VPA Extr Fail-", "-Dpm not found-")},
        {true, 11, notFound + "One or more file are not good",
         LogBytes("-VPA Extr Fail-", "-Dpm not found-", "-file(s) not good-")},
    };
    ProgramOptions options;
    options.mEnvironment = InstantPauses();
    options.mTimeLimit = 60;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.nobodys ? "nobody's link" : "the run's own link");
        if (c.nobodys && geteuid() != 0) {
            GTEST_SKIP() << "giving a link to nobody needs root, as CI has; the run's own link "
                            "was tried";
        }
        PlantOldDestinations();
        fs::remove_all(Destination("dpm"));
        fs::create_symlink(earlier, Destination("dpm"));
        if (c.nobodys) {
            ASSERT_EQ(lchown(Destination("dpm").c_str(), NobodyUid(), NobodyGid()), 0);
        }
        const ProgramResult result = Install(Arguments(), options);
        EXPECT_EQ(result.mStatus, c.status);
        EXPECT_EQ(result.mStdout, c.stdoutText);
        EXPECT_EQ(result.mStderr, "");
        EXPECT_EQ(Log(), c.log);
        EXPECT_EQ(Tree(Destination("vpa")), BundleTree(product.mVpa));
        EXPECT_TRUE(fs::is_symlink(Destination("dpm")));
        EXPECT_EQ(Tree(earlier), (TreeMap{{"Contents", "<dir>"}, {"Contents/Old", "old"}}));
        EXPECT_FALSE(fs::exists(mStaging));
    }
}
#endif

TEST_F(InstallerRunTest, DamagedItemsNeverReachTheirDestination)
{
    const Product product = SampleProduct();
    const std::string nestedVst = MakeArchive(product.mVst);
    struct Case {
        const char* what;
        std::string archive;
        const char* kind;
        std::string stdoutText;
        std::string marker;
        std::string stderrText;
        int status;
    };
    std::string cutMain = ProductArchive(product);
    cutMain.resize(cutMain.size() - 1);
    const std::vector<Case> cases = {
        {"the last entry of the main archive cut short", cutMain, "dpm",
         "Dpm extraction failedcan't find rtas", "-VPA Extr Fail--Dpm not found-",
         "zurinstall: cannot extract: " + mStaging.string() +
             "/Example.dpm.pak: the entry is cut short in the archive\n",
         10},
        {"a nested archive cut short",
         ProductArchiveWith(product, {{"vst", nestedVst.substr(0, nestedVst.size() - 10)}}), "vst",
         "can't find vst", "-Vst not found-", "nested archive is damaged", 8},
        {"a nested entry that is not an archive",
         ProductArchiveWith(product, {{"component", "not an archive"}}), "component",
         "can't find component", "-Comp not found-", "nested archive is damaged", 9},
    };
    for (const Case& c : cases) {
        PlantOldDestinations();
        WriteFile(mArchive, c.archive);
        const ProgramResult result = Install(Arguments());
        EXPECT_EQ(result.mStatus, c.status) << c.what;
        EXPECT_EQ(result.mStdout, c.stdoutText) << c.what;
        EXPECT_EQ(Log(), LogBytes(c.marker)) << c.what;
        EXPECT_NE(result.mStderr.find(c.stderrText), std::string::npos)
            << c.what << ": " << result.mStderr;
        ExpectOld(c.kind);
        EXPECT_FALSE(fs::exists(mStaging)) << c.what;
    }
}

TEST_F(InstallerRunTest, DiagnosticsComeOutWholeAndInItemOrder)
{
    // Three items fail at once, each its own way; the items are prepared side by side.
    const Product product = SampleProduct();
    const std::string nestedVst = MakeArchive(product.mVst);
    std::string archive =
        ProductArchiveWith(product, {{"vst", nestedVst.substr(0, nestedVst.size() - 10)},
                                     {"component", "not an archive"}});
    archive.pop_back();
    WriteFile(mArchive, archive);
    PlantOldDestinations();
    const ProgramResult result = Install(Arguments());
    EXPECT_EQ(result.mStatus, 10);
    EXPECT_EQ(result.mStdout,
              "Dpm extraction failedcan't find vstcan't find componentcan't find rtas");
    EXPECT_EQ(Log(), LogBytes("-VPA Extr Fail-", "-Vst not found-", "-Comp not found-",
                              "-Dpm not found-"));
    const std::string staging = mStaging.string() + "/";
    EXPECT_EQ(result.mStderr, "zurinstall: nested archive is damaged: " + staging +
                                  "Example.vst.pak: cut short at entry \"Contents/MacOS/Example\"\n"
                                  "zurinstall: nested archive is damaged: " +
                                  staging +
                                  "Example.component.pak: not an archive\n"
                                  "zurinstall: cannot extract: " +
                                  staging +
                                  "Example.dpm.pak: the entry is cut short in the archive\n");
    EXPECT_EQ(Tree(Destination("vpa")), BundleTree(product.mVpa));
    for (const char* kind : {"vst", "component", "dpm"})
        ExpectOld(kind);
}

TEST_F(InstallerRunTest, ArgumentFaults)
{
    WriteFile(mArchive, ProductArchive(SampleProduct()));
    PlantOldDestinations();
    const std::string usage = "usage: zurinstall ARCHIVE BASENAME VPA_PREFIX PAK_PREFIX VST_PREFIX "
                              "COMPONENT_PREFIX DPM_PREFIX\n";
    std::vector<std::string> six = Arguments();
    six.pop_back();
    struct Case {
        std::vector<std::string> arguments;
        int status;
        std::string stdoutStart;
        std::string stderrText;
    };
    const std::vector<Case> cases = {
        {six, 12, "", "zurinstall: 6 arguments given, 7 needed\n" + usage},
        {{}, 12, "", "zurinstall: 0 arguments given, 7 needed\n" + usage},
        {{mArchive.string()}, 12, "", "zurinstall: 1 argument given, 7 needed\n" + usage},
        {{"--foo"}, 12, "", "zurinstall: unknown option: --foo\n" + usage},
        {{"-h"}, 0, "zurinstall ", ""},
        {{"--help"}, 0, "zurinstall ", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments.empty() ? "no argument"
                                         : c.arguments.front() + " and " +
                                               std::to_string(c.arguments.size() - 1) + " more");
        const ProgramResult result = Install(c.arguments, {mDir.Path().string()});
        EXPECT_EQ(result.mStatus, c.status);
        EXPECT_EQ(result.mStdout.substr(0, c.stdoutStart.size()), c.stdoutStart);
        EXPECT_EQ(c.stdoutStart.empty(), result.mStdout.empty());
        EXPECT_EQ(result.mStderr, c.stderrText);
        // Nothing is touched: no log, no staging folder, every earlier item as it was.
        EXPECT_FALSE(fs::exists(mTarget / "vpa" / "Example.log"));
        EXPECT_EQ(Tree(mInst), (TreeMap{{"archive", ReadFile(mArchive)}}));
        for (const char* kind : gKinds)
            ExpectOld(kind);
    }

    std::vector<std::string> shortPath = Arguments();
    shortPath[0] = "arch";
    ProgramResult result = Install(shortPath, {mInst.string()});
    EXPECT_EQ(result.mStatus, 12);
    EXPECT_EQ(result.mStdout, "Bad archive path");
    EXPECT_EQ(Log(), LogBytes("-Bad archive path-"));
    EXPECT_EQ(Tree(mInst), (TreeMap{{"archive", ReadFile(mArchive)}}));
}

// Only the first seven arguments are read: what follows, options too, changes nothing but the
// one line that says so.
TEST_F(InstallerRunTest, ArgumentsAfterTheSeventhAreIgnored)
{
    const Product product = SampleProduct();
    WriteFile(mArchive, ProductArchive(product));
    std::vector<std::string> eight = Arguments();
    eight.push_back(Prefix("vpa"));
    std::vector<std::string> nine = Arguments();
    // On its own "--help" prints the help and ends the run; behind seven arguments it has no
    // effect.
    nine.insert(nine.end(), {"--help", "-x"});
    struct Case {
        std::vector<std::string> arguments;
        std::string stderrText;
    };
    // The plain seven must stay first: their tree becomes the measure for the other two.
    const std::vector<Case> cases = {
        {Arguments(), ""},
        {eight, "zurinstall: 8 arguments given; those after the seventh are ignored\n"},
        {nine, "zurinstall: 9 arguments given; those after the seventh are ignored\n"},
    };
    std::optional<TreeMap> sevenTree;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.arguments.size()) + " arguments");
        PlantOldDestinations();
        // The log of the round before would otherwise pass for this one's.
        fs::remove(mTarget / "vpa" / "Example.log");
        const ProgramResult result = Install(c.arguments, {mDir.Path().string()});
        EXPECT_EQ(result.mStatus, 0);
        EXPECT_EQ(result.mStdout, "");
        EXPECT_EQ(result.mStderr, c.stderrText);
        EXPECT_EQ(Log(), gSuccessLog);
        ExpectInstalled(product);
        EXPECT_EQ(Tree(mInst), (TreeMap{{"archive", ReadFile(mArchive)}}));
        // Exactly what seven make, and nothing beside it.
        const TreeMap tree = Tree(mTarget);
        if (!sevenTree)
            sevenTree = tree;
        EXPECT_EQ(tree, *sevenTree);
    }
}

TEST_F(InstallerRunTest, AStagingDirectoryThatCannotBeMadeStopsTheRun)
{
    WriteFile(mArchive, ProductArchive(SampleProduct()));
    PlantOldDestinations();
    std::vector<std::string> arguments = Arguments();
    arguments[0] = (mInst / "missing" / "archive").string();
    const ProgramResult result = Install(arguments);
    EXPECT_EQ(result.mStatus, 13);
    EXPECT_EQ(result.mStdout, "Staging failed");
    EXPECT_EQ(Log(), LogBytes("-Staging Fail-"));
    EXPECT_EQ(result.mStderr, "zurinstall: " + arguments[0] +
                                  ": No such file or directory\n"
                                  "zurinstall: cannot prepare the staging folder: " +
                                  (mInst / "missing").string() +
                                  "/Example Temporary/: No such file or directory\n");
    for (const char* kind : gKinds)
        ExpectOld(kind);
}

// What stands at the staging path and is not a folder of this user's is left as it is, never
// followed, and the run installs from a folder of a unique name beside it.
TEST_F(InstallerRunTest, WhatStandsAtTheStagingPathIsLeftAloneAndTheRunGoesOn)
{
    const Product product = SampleProduct();
    WriteFile(mArchive, ProductArchive(product));
    const fs::path precious = mDir.Path() / "precious";
    fs::create_directories(precious / "Example.vpa");
    WriteFile(precious / "keep", "keep");
    WriteFile(precious / "Example.vpa" / "keep", "keep");
    const std::vector<std::pair<const char*, std::function<void()>>> cases = {
        {"a link to a folder", [&] { fs::create_directory_symlink(precious, mStaging); }},
        {"a file", [&] { WriteFile(mStaging, "a file of the user's"); }},
        {"a FIFO", [&] { ASSERT_EQ(mkfifo(mStaging.c_str(), 0600), 0); }},
    };
    for (const auto& [what, plant] : cases) {
        SCOPED_TRACE(what);
        fs::remove(mStaging);
        plant();
        struct stat planted {};
        ASSERT_EQ(lstat(mStaging.c_str(), &planted), 0);
        const ProgramResult result = Install(Arguments());
        EXPECT_EQ(result.mStatus, 0) << result.mStderr;
        EXPECT_EQ(result.mStderr, "");
        EXPECT_EQ(Log(), gSuccessLog);
        EXPECT_EQ(
            Tree(precious),
            (TreeMap{{"Example.vpa", "<dir>"}, {"Example.vpa/keep", "keep"}, {"keep", "keep"}}));
        ExpectInstalled(product);
        struct stat standing {};
        ASSERT_EQ(lstat(mStaging.c_str(), &standing), 0);
        EXPECT_EQ(standing.st_ino, planted.st_ino);
        // Nothing is left beside it.
        std::vector<std::string> names;
        for (const fs::directory_entry& entry : fs::directory_iterator(mInst))
            names.push_back(entry.path().filename().string());
        EXPECT_EQ(names.size(), 2u);
    }
}

TEST_F(InstallerRunTest, APlacementThatFailsKeepsTheOldItem)
{
    const Product product = SampleProduct();
    WriteFile(mArchive, ProductArchive(product));
    PlantOldDestinations();
    // The pak destination's folder is replaced by a link to a folder on another file system
    // where one is there; else a folder that cannot take the item (a file stands in the way of
    // the vst destination's parent is tested below in any case).
    const fs::path otherFileSystem = "/dev/shm";
    struct stat here {
    }, there{};
    const bool crossDevice = stat(mDir.Path().c_str(), &here) == 0 &&
                             stat(otherFileSystem.c_str(), &there) == 0 &&
                             here.st_dev != there.st_dev;
    TempDir* elsewhere = nullptr;
    std::unique_ptr<TempDir> holder;
    if (crossDevice) {
        // TempDir honours TMPDIR; put this one on the other file system.
        const char* saved = std::getenv("TMPDIR");
        setenv("TMPDIR", otherFileSystem.c_str(), 1);
        holder = std::make_unique<TempDir>();
        saved ? setenv("TMPDIR", saved, 1) : unsetenv("TMPDIR");
        elsewhere = holder.get();
        fs::remove_all(mTarget / "pak");
        WriteFile(elsewhere->Path() / "Example.pak", "old pak");
        fs::create_directory_symlink(elsewhere->Path(), mTarget / "pak");
    }
    std::vector<std::string> arguments = Arguments();
    // The vst prefix names a folder whose parent is missing.
    arguments[4] = (mTarget / "missing" / "vst").string() + "/";
    const ProgramResult result = Install(arguments);
    const std::string expectedStdout =
        crossDevice ? "can't find pakcan't find vstOne or more file are not good"
                    : "can't find vstOne or more file are not good";
    EXPECT_EQ(result.mStatus, 11);
    EXPECT_EQ(result.mStdout, expectedStdout);
    EXPECT_EQ(Log(), LogBytes(crossDevice ? "-Pak not found--Vst not found-" : "-Vst not found-",
                              "-file(s) not good-"));
    EXPECT_NE(result.mStderr.find("zurinstall: cannot place: " + arguments[4] + "Example.vst: "),
              std::string::npos)
        << result.mStderr;
    if (crossDevice) {
        EXPECT_EQ(ReadFile(elsewhere->Path() / "Example.pak"), "old pak");
        EXPECT_NE(
            result.mStderr.find("zurinstall: cannot place: " + Prefix("pak") + "Example.pak: "),
            std::string::npos)
            << result.mStderr;
    } else {
        std::cerr << "note: no second file system at /dev/shm; the cross-device case was not met\n";
    }
    EXPECT_EQ(Tree(Destination("vpa")), BundleTree(product.mVpa));
    EXPECT_FALSE(fs::exists(mStaging));
}

TEST_F(InstallerRunTest, ALogThatCannotBeOpenedIsWarnedAboutAndTheRunGoesOn)
{
    const Product product = SampleProduct();
    WriteFile(mArchive, ProductArchive(product));
    fs::create_directories(mTarget / "vpa" / "Example.log");
    const ProgramResult result = Install(Arguments());
    EXPECT_EQ(result.mStatus, 0);
    EXPECT_EQ(result.mStdout, "");
    EXPECT_EQ(result.mStderr, "zurinstall: cannot open the status log: " + Prefix("vpa") +
                                  "Example.log: Is a directory\n");
    ExpectInstalled(product);
}

// The most common mistakes with ARCHIVE are said at once, and the run goes on as it always has.
TEST_F(InstallerRunTest, AnArchiveThatCannotBeReadIsSaidAtOnce)
{
    PlantOldDestinations();
    struct Case {
        const char* what;
        std::function<void()> setUp;
        std::string reason;
        bool asNobody;
    };
    const std::vector<Case> cases = {
        {"missing", [&] { fs::remove_all(mArchive); }, "No such file or directory", false},
        {"a folder", [&] { fs::create_directory(mArchive); }, "Is a directory", false},
        {"not an archive", [&] { WriteFile(mArchive, "not an archive"); },
         "not an archive of this format", false},
        {"unreadable",
         [&] {
             WriteFile(mArchive, ProductArchive(SampleProduct()));
             fs::permissions(mArchive, fs::perms(0));
         },
         "Permission denied", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(mArchive);
        c.setUp();
        ProgramOptions options;
        // Root reads any file: the run meets the fault as another user, as an ordinary user's
        // run of the tests already is.
        if (c.asNobody && geteuid() == 0) {
            for (fs::recursive_directory_iterator it(mDir.Path()), end; it != end; ++it)
                if (it->path() != mArchive)
                    fs::permissions(it->path(), fs::is_directory(it->status()) ? fs::perms(0777)
                                                                               : fs::perms(0666));
            fs::permissions(mDir.Path(), fs::perms(0755));
            options.mUid = NobodyUid();
            options.mGid = NobodyGid();
        }
        const ProgramResult result = Install(Arguments(), options);
        EXPECT_EQ(result.mStatus, 10);
        EXPECT_EQ(result.mStdout, "Vpa extraction failedPak extraction failedVst extraction "
                                  "failedComponent extraction failed"
                                  "Dpm extraction failedcan't find vpacan't find pakcan't find "
                                  "vstcan't find componentcan't find rtas");
        EXPECT_EQ(result.mStderr, "zurinstall: " + mArchive.string() + ": " + c.reason + "\n");
        for (const char* kind : gKinds)
            ExpectOld(kind);
    }
}

// A destination folder that does not exist is named.
TEST_F(InstallerRunTest, AMissingDestinationFolderIsNamed)
{
    WriteFile(mArchive, ProductArchive(SampleProduct()));
    std::vector<std::string> arguments = Arguments();
    const fs::path missing = mTarget / "missing";
    arguments[2] = missing.string() + "/";
    const ProgramResult result = Install(arguments);
    EXPECT_EQ(result.mStatus, 11);
    EXPECT_EQ(result.mStderr,
              "zurinstall: cannot open the status log: " + (missing / "Example.log").string() +
                  ": No such file or directory\n"
                  "zurinstall: cannot place: " +
                  (missing / "Example.vpa").string() + ": " + missing.string() +
                  ": No such file or directory\n");
}

// Two runs of one product at once onto destinations where nothing stood: whichever places an
// item second finds the first one's there, and exchanges it as it would an earlier item, so
// both install and neither says an installed item was not found.
TEST_F(InstallerRunTest, TwoRunsAtOnceOntoFreshDestinationsBothInstall)
{
    const Product product = SampleProduct();
    WriteFile(mArchive, ProductArchive(product));
    for (int pair = 0; pair < 10 && !HasFailure(); ++pair) {
        for (const char* kind : gKinds)
            fs::remove_all(Destination(kind));
        ProgramResult first, second;
        std::thread other([&] { second = Install(Arguments()); });
        first = Install(Arguments());
        other.join();
        for (const ProgramResult* result : {&first, &second}) {
            EXPECT_EQ(result->mStatus, 0)
                << "pair " << pair << ": " << result->mStdout << " " << result->mStderr;
            EXPECT_EQ(result->mStdout, "") << "pair " << pair;
        }
        EXPECT_EQ(Log(), gSuccessLog) << "pair " << pair;
        ExpectInstalled(product);
        EXPECT_FALSE(fs::exists(mStaging));
    }
}
