// zurpak compare and zurpak verify, run as support staff run them: on trees that zurpak extract
// and zurinstall made, changed in every way a tree can differ.
#include "ProductSupport.h"

#include "Fs/RemoveTree.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <climits>

using namespace ZurTest;

namespace {

// The bytes of the fixture's Contents/MacOS/Example.
constexpr std::size_t kExampleSize = 200000;
// Called both for the archive's entry and by ChangeExampleByte, so the two start from the same
// bytes.
std::string ExampleBytes()
{
    return PatternBytes(kExampleSize, 4);
}

// Gives each test an archive of mEntries at mArchive and what zurpak extract made of it at mOut. A
// test then changes the folder, or builds archives of its own beside it.
class CompareTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        WriteFile(mArchive, MakeArchive(mEntries));
        // A fatal failure in SetUp keeps the test's body from running, so no test compares against
        // a folder that was not extracted.
        ASSERT_EQ(Zurpak({"extract", mArchive.string(), mOut.string()}).mStatus, 0);
    }

    // Runs compare on the fixture's own archive and folder; the options let a test run it as
    // another user.
    ProgramResult Compare(const ProgramOptions& options = {}) const
    {
        return Zurpak({"compare", mArchive.string(), mOut.string()}, options);
    }

    // Declared first because members are initialised in the order of their declaration, and the
    // paths below are built from it.
    TempDir mDir;
    fs::path mArchive = mDir.Path() / "a.pak";
    fs::path mOut = mDir.Path() / "out";
    // Covers a small file, a large one, a folder entry with nothing in it and a nested path. The
    // "../Skipped" entry is not extracted, and a compare that expected it would report a
    // difference in every test here.
    const std::vector<TestEntry> mEntries = {{"Contents/Info.plist", "<plist/>"},
                                             {"Contents/MacOS/Example", ExampleBytes()},
                                             {"Contents/Resources/Empty/", ""},
                                             {"Contents/Resources/en.lproj/Strings", "strings"},
                                             {"../Skipped", "never installed"}};
};

// Adds to the install fixture the command line that checks an installation against an archive,
// which may be another one than was installed.
class VerifyTest : public InstallFixture {
protected:
    std::vector<std::string> VerifyArguments(const std::string& archive) const
    {
        std::vector<std::string> arguments = Arguments();
        // The archive is the installer's first argument. It has to be replaced before "verify" is
        // put in front, which moves every index up by one.
        arguments[0] = archive;
        arguments.insert(arguments.begin(), "verify");
        return arguments;
    }
};

} // namespace

TEST_F(CompareTest, WhatExtractMadeMatchesAndNothingIsWritten)
{
    // Taken of the test's whole folder, archive included, so that a file written beside the
    // compared folder would show as well.
    const auto before = Tree(mDir.Path());
    const ProgramResult result = Compare();
    EXPECT_EQ(result.mStatus, 0) << result.mStdout << result.mStderr;
    EXPECT_EQ(result.mStdout, mOut.string() + ": matches\n");
    EXPECT_EQ(result.mStderr, "");
    EXPECT_EQ(Tree(mDir.Path()), before);
}

namespace {

// A change to what extract made, to the folder `out` below the test's folder `dir`, and the
// difference lines compare reports, with OUT for the folder.
struct DifferenceCase {
    const char* what;
    // A plain function pointer, so the lambdas in the table cannot capture anything and get both
    // folders as arguments.
    void (*change)(const fs::path& out, const fs::path& dir);
    const char* lines;
};

// The fixture's Contents/MacOS/Example written again with the byte at `at` changed.
void ChangeExampleByte(const fs::path& out, std::size_t at)
{
    std::string changed = ExampleBytes();
    // Flipping the lowest bit gives a different byte for any value and keeps the size, so compare
    // has to find the difference in the content. `at` must be below kExampleSize.
    changed[at] ^= 1;
    WriteFile(out / "Contents/MacOS/Example", changed);
}

// Each change is made to give exactly one line, which EveryKindOfDifference relies on for its
// summary of "1 difference". Positions passed to ChangeExampleByte count from 0 and those reported
// from 1: index 131073 is byte 131074, and the last index, 199999, is byte 200000.
const DifferenceCase kDifferences[] = {
    {"a missing file",
     [](const fs::path& out, const fs::path&) { fs::remove(out / "Contents/Info.plist"); },
     "OUT/Contents/Info.plist: missing\n"},
    {"a missing folder, reported alone",
     [](const fs::path& out, const fs::path&) { fs::remove_all(out / "Contents/Resources"); },
     "OUT/Contents/Resources: missing\n"},
    {"an extra file",
     [](const fs::path& out, const fs::path&) { WriteFile(out / "Contents/Stray", "x"); },
     "OUT/Contents/Stray: extra\n"},
    {"an extra folder, reported alone",
     [](const fs::path& out, const fs::path&) {
         // Two levels with a file at the bottom: the one expected line names the topmost extra
         // folder and nothing below it.
         fs::create_directories(out / "Contents/Old/Deeper");
         WriteFile(out / "Contents/Old/Deeper/file", "x");
     },
     "OUT/Contents/Old: extra\n"},
    {"a file of another size",
     [](const fs::path& out, const fs::path&) {
         // 15 bytes against the 8 of "<plist/>", the two sizes the line reports.
         WriteFile(out / "Contents/Info.plist", "<plist></plist>");
     },
     "OUT/Contents/Info.plist: differs: 8 bytes in the archive, 15 on disk\n"},
    {"a byte changed", [](const fs::path& out, const fs::path&) { ChangeExampleByte(out, 131073); },
     // Counted from 1, as cmp counts.
     "OUT/Contents/MacOS/Example: differs at byte 131074\n"},
    {"the first byte changed",
     [](const fs::path& out, const fs::path&) { ChangeExampleByte(out, 0); },
     "OUT/Contents/MacOS/Example: differs at byte 1\n"},
    {"the last byte changed",
     [](const fs::path& out, const fs::path&) { ChangeExampleByte(out, kExampleSize - 1); },
     "OUT/Contents/MacOS/Example: differs at byte 200000\n"},
    {"a file where a folder is",
     [](const fs::path& out, const fs::path&) {
         fs::remove_all(out / "Contents/Resources/Empty");
         // Empty like the folder it replaces, so the kind of the entry is the difference here, not
         // its content.
         WriteFile(out / "Contents/Resources/Empty", "");
     },
     "OUT/Contents/Resources/Empty: not a folder\n"},
    {"a folder where a file is",
     [](const fs::path& out, const fs::path&) {
         fs::remove(out / "Contents/Info.plist");
         fs::create_directory(out / "Contents/Info.plist");
     },
     "OUT/Contents/Info.plist: not a file\n"},
    {"a link where a file is",
     [](const fs::path& out, const fs::path&) {
         fs::remove(out / "Contents/Info.plist");
         // The target is resolved from the link's own folder and so leads back to the link itself.
         // The word "link" can therefore come only from looking at the link, not from opening what
         // it points to.
         fs::create_symlink("../Contents/Info.plist", out / "Contents/Info.plist");
     },
     "OUT/Contents/Info.plist: link\n"},
    {"a link where a folder is, never followed",
     [](const fs::path& out, const fs::path& dir) {
         // The folder is moved out unchanged and linked to, so a compare that followed the link
         // would find every file equal and report a match.
         fs::rename(out / "Contents/MacOS", dir / "MacOS");
         fs::create_directory_symlink(dir / "MacOS", out / "Contents/MacOS");
     },
     "OUT/Contents/MacOS: link\n"},
    {"the folder itself missing", [](const fs::path& out, const fs::path&) { fs::remove_all(out); },
     "OUT: missing\n"},
};

} // namespace

TEST_F(CompareTest, EveryKindOfDifference)
{
    for (const DifferenceCase& c : kDifferences) {
        SCOPED_TRACE(c.what);
        fs::remove_all(mOut);
        // One case moves MacOS here, beside the extracted folder. Both removals do nothing when
        // the path is absent.
        fs::remove_all(mDir.Path() / "MacOS");
        ASSERT_EQ(Zurpak({"extract", mArchive.string(), mOut.string()}).mStatus, 0);
        c.change(mOut, mDir.Path());
        const ProgramResult result = Compare();
        std::string expected = c.lines;
        // Puts the real folder in place of OUT, so "OUT/Contents/Stray: extra" becomes the full
        // path that compare prints.
        for (std::string::size_type at; (at = expected.find("OUT")) != std::string::npos;)
            expected.replace(at, 3, mOut.string());
        // Exit status 1 stands for differences found; trouble with reading or with the archive
        // gives 2 in the tests below.
        EXPECT_EQ(result.mStatus, 1);
        EXPECT_EQ(result.mStdout, expected + mOut.string() + ": 1 difference\n");
    }
}

TEST_F(CompareTest, WhatCannotBeReadIsSaid)
{
    // Root is needed to run zurpak as another user, and a run as root itself would pass the
    // permission checks that this test depends on.
    ZUR_SKIP_UNLESS_ROOT("this test meets permission checks as nobody");
    // Nobody has to reach the test's folder and read the archive; otherwise the run would fail
    // there and not at the path under test.
    fs::permissions(mDir.Path(), fs::perms(0755));
    fs::permissions(mArchive, fs::perms(0644));
    ProgramOptions asNobody;
    asNobody.mUid = NobodyUid();
    asNobody.mGid = NobodyGid();
    // A file nobody may read, then a folder nobody may list: nothing below it is looked at.
    for (const char* path : {"Contents/Info.plist", "Contents/Resources"}) {
        SCOPED_TRACE(path);
        // Without any permission bit, a file cannot be opened and a folder cannot be listed by a
        // user who is not root.
        fs::permissions(mOut / path, fs::perms(0));
        const ProgramResult result = Compare(asNobody);
        // Restored before the checks, so that the next round meets one unreadable path and not
        // two. The file gets 0755 here as well, which the next round does not report: compare says
        // nothing about modes.
        fs::permissions(mOut / path, fs::perms(0755));
        // Trouble, not a difference: on stderr, and exit 2.
        EXPECT_EQ(result.mStatus, 2) << result.mStderr;
        EXPECT_EQ(result.mStderr,
                  "zurpak: " + (mOut / path).string() + ": cannot read: Permission denied\n");
        // An unread path is counted apart from the differences, and the summary does not claim a
        // match.
        EXPECT_EQ(result.mStdout,
                  mOut.string() + ": no difference found, 1 path could not be read\n");
    }
}

TEST_F(CompareTest, EdgesOfWhatExtractionMakes)
{
    // An archive of no entry makes no folder; an empty entry reads nothing, wherever its offset
    // points; the last of two records of one name decides; "." and doubled "/" name the folder
    // they stand in; a name beginning with "/" stays below the folder.
    std::vector<Zur::Vorn::Pak::FileInfo> empty = {{"empty", 0xFFFFFF00u, 0}};
    // "No entry" and "only a skipped entry" expect a match although extract made no folder at all.
    // In the odd names, "./b//c" is the file b/c, "/d" is d below the folder, and "e/./" is the
    // folder e. Of the two records named "a", the file on disk holds "second".
    const std::vector<std::pair<const char*, std::string>> cases = {
        {"no entry", MakeArchive({})},
        {"only a skipped entry", MakeArchive({{"../x", "x"}})},
        {"an empty entry far past the end", MakeRawArchive(1, empty, "")},
        {"two records of one name", MakeArchive({{"a", "first"}, {"a", "second"}})},
        {"odd names", MakeArchive({{"./b//c", "c"}, {"/d", "d"}, {"e/./", ""}})},
    };
    for (const auto& [what, bytes] : cases) {
        SCOPED_TRACE(what);
        const fs::path out = mDir.Path() / "edge";
        // Files left by the case before would be extra to this one and spoil the match.
        fs::remove_all(out);
        WriteFile(mDir.Path() / "edge.pak", bytes);
        ASSERT_EQ(Zurpak({"extract", (mDir.Path() / "edge.pak").string(), out.string()}).mStatus,
                  0);
        const ProgramResult result =
            Zurpak({"compare", (mDir.Path() / "edge.pak").string(), out.string()});
        EXPECT_EQ(result.mStatus, 0) << result.mStdout << result.mStderr;
        EXPECT_EQ(result.mStdout, out.string() + ": matches\n");
    }
}

TEST_F(CompareTest, ArchivesThatCannotBeComparedAndUsageErrors)
{
    ProgramResult result =
        Zurpak({"compare", (mDir.Path() / "missing.pak").string(), mOut.string()});
    // A missing archive and a file that is no archive both exit 2, the status for trouble, so that
    // a script can tell them from a difference.
    EXPECT_EQ(result.mStatus, 2);
    EXPECT_EQ(result.mStderr, "zurpak: " + (mDir.Path() / "missing.pak").string() +
                                  ": cannot open: No such file or directory\n");
    WriteFile(mDir.Path() / "not.pak", "not an archive");
    result = Zurpak({"compare", (mDir.Path() / "not.pak").string(), mOut.string()});
    EXPECT_EQ(result.mStatus, 2);
    EXPECT_EQ(result.mStderr,
              "zurpak: " + (mDir.Path() / "not.pak").string() + ": not an archive\n");

    std::string cut = MakeArchive(mEntries);
    // The last entry holds 15 bytes and the one before it 7. Cutting 20 removes the whole data of
    // "../Skipped" and the last 5 bytes of Strings, so Strings is the entry to be named.
    cut.resize(cut.size() - 20);
    WriteFile(mDir.Path() / "cut.pak", cut);
    result = Zurpak({"compare", (mDir.Path() / "cut.pak").string(), mOut.string()});
    EXPECT_EQ(result.mStatus, 2);
    // On a damaged archive compare prints no difference lines; both messages go to stderr.
    EXPECT_EQ(result.mStdout, "");
    EXPECT_EQ(result.mStderr, "zurpak: " + (mDir.Path() / "cut.pak").string() +
                                  ": cut short at entry \"Contents/Resources/en.lproj/Strings\"\n" +
                                  "zurpak: " + mOut.string() +
                                  ": not compared: the archive is damaged\n");

    // compare without its folder, and verify with four arguments where it takes seven.
    for (const std::vector<std::string>& arguments : std::vector<std::vector<std::string>>{
             {"compare", mArchive.string()}, {"verify", mArchive.string(), "Example", "a/", "b/"}})
        EXPECT_EQ(Zurpak(arguments).mStatus, 2) << arguments[0];
}

TEST_F(VerifyTest, AFreshInstallationMatches)
{
    const Product product = SampleProduct();
    WriteFile(mArchive, ProductArchive(product));
    ASSERT_EQ(Install(Arguments()).mStatus, 0);
    // Taken after the installation, so the comparison at the end covers what verify alone does,
    // including anything it might leave behind.
    const auto before = Tree(mDir.Path());
    const ProgramResult result = Zurpak(VerifyArguments(mArchive.string()));
    EXPECT_EQ(result.mStatus, 0) << result.mStdout << result.mStderr;
    // One line for each item in a fixed order, which the expected texts of the other verify tests
    // share.
    EXPECT_EQ(result.mStdout,
              "vpa: matches\npak: matches\nvst: matches\ncomponent: matches\ndpm: matches\n");
    EXPECT_EQ(Tree(mDir.Path()), before);
}

TEST_F(VerifyTest, AnInstallationWithOneFailedItem)
{
    // Version 1 installed in full; version 2, whose vst bundle is damaged, installed over it.
    Product first = SampleProduct();
    WriteFile(mArchive, ProductArchive(first));
    ASSERT_EQ(Install(Arguments()).mStatus, 0);
    Product second = first;
    second.mPak = PatternBytes(3000, 30);
    second.mVst = {{"Contents/Info.plist", "<plist>vst 2</plist>"},
                   {"Contents/MacOS/Example", PatternBytes(6000, 31)}};
    const std::string nestedVst = MakeArchive(second.mVst);
    // The last 10 bytes of the nested vst archive belong to the data of its 6000-byte Example
    // file, so its table is whole and that entry is the one cut short. The other four items stay
    // sound.
    WriteFile(mArchive,
              ProductArchiveWith(second, {{"vst", nestedVst.substr(0, nestedVst.size() - 10)}}));
    // A status of 8 with the other items installed. The vst bundle of version 1 stays, which the
    // last part of this test relies on.
    ASSERT_EQ(Install(Arguments()).mStatus, 8);

    ProgramResult result = Zurpak(VerifyArguments(mArchive.string()));
    // Damage in the archive outranks the comparison: the exit status is 2 although the other four
    // items match.
    EXPECT_EQ(result.mStatus, 2);
    EXPECT_EQ(result.mStdout, "vpa: matches\npak: matches\nvst: nested archive is "
                              "damaged\ncomponent: matches\ndpm: matches\n");
    EXPECT_EQ(result.mStderr,
              "zurpak: vst: Example.vst.pak: cut short at entry \"Contents/MacOS/Example\"\n");

    // A nested table cut inside a name is read as the staged file would be: up to its end.
    const fs::path cutTable = mDir.Path() / "cut-table";
    // Keeps the 14 bytes of the header and 5 of the first name, "Contents/Info.plist", which is
    // why the message names the entry "Conte".
    WriteFile(cutTable, ProductArchiveWith(second, {{"vst", nestedVst.substr(0, 14 + 5)}}));
    result = Zurpak(VerifyArguments(cutTable.string()));
    EXPECT_EQ(result.mStderr, "zurpak: vst: Example.vst.pak: cut short at entry \"Conte\"\n");
    EXPECT_NE(result.mStdout.find("vst: nested archive is damaged\n"), std::string::npos)
        << result.mStdout;

    // Against the sound version 2, the vst bundle still installed is version 1's.
    const fs::path sound = mDir.Path() / "sound";
    WriteFile(sound, ProductArchive(second));
    // The same installation checked against an undamaged archive. "<plist>vst 2</plist>" is 20
    // bytes where version 1 has 18 on disk, and the program file is 6000 against 5000.
    result = Zurpak(VerifyArguments(sound.string()));
    EXPECT_EQ(result.mStatus, 1);
    const std::string vst = Destination("vst").string();
    EXPECT_EQ(result.mStdout,
              "vpa: matches\npak: matches\n"
              "vst: " +
                  vst +
                  "/Contents/Info.plist: differs: 20 bytes in the archive, 18 on disk\n"
                  "vst: " +
                  vst +
                  "/Contents/MacOS/Example: differs: 6000 bytes in the archive, 5000 on disk\n"
                  "vst: 2 differences\ncomponent: matches\ndpm: matches\n");
}

TEST_F(VerifyTest, LinksAndMissingItemsAreDifferences)
{
    const Product product = SampleProduct();
    WriteFile(mArchive, ProductArchive(product));
    ASSERT_EQ(Install(Arguments()).mStatus, 0);
    // A link where the pak file and where the dpm bundle should be, each to a true copy.
    fs::rename(Destination("pak"), mDir.Path() / "copy.pak");
    fs::create_symlink(mDir.Path() / "copy.pak", Destination("pak"));
    fs::rename(Destination("dpm"), mDir.Path() / "copy.dpm");
    fs::create_directory_symlink(mDir.Path() / "copy.dpm", Destination("dpm"));
    // A bundle that is gone altogether gives one line for its folder, not one for each file in it.
    fs::remove_all(Destination("component"));
    const ProgramResult result = Zurpak(VerifyArguments(mArchive.string()));
    EXPECT_EQ(result.mStatus, 1);
    EXPECT_EQ(result.mStdout, "vpa: matches\n"
                              "pak: " +
                                  Destination("pak").string() +
                                  ": link\npak: 1 difference\n"
                                  "vst: matches\n"
                                  "component: " +
                                  Destination("component").string() +
                                  ": missing\ncomponent: 1 difference\n"
                                  "dpm: " +
                                  Destination("dpm").string() + ": link\ndpm: 1 difference\n");

    // An archive without the pak item cannot say the pak file is right.
    WriteFile(mArchive, MakeArchive({{"Example.vpa.pak", MakeArchive(product.mVpa)}}));
    // The pak path is still a link at this point, yet the line is about the archive: without an
    // entry to compare with, the item is reported as not in the archive.
    const ProgramResult partial = Zurpak(VerifyArguments(mArchive.string()));
    EXPECT_EQ(partial.mStatus, 1);
    // Cut at the vst line, as the items after the first two are not this check's concern.
    EXPECT_EQ(
        partial.mStdout.substr(0, partial.mStdout.find("vst:")),
        "vpa: matches\npak: the archive holds no entry Example.pak\npak: not in the archive\n");
}

namespace {

// A name of `length` bytes below Contents/, of components no longer than a file system takes.
std::string LongName(std::size_t length)
{
    // For 3919, fifteen folders of 250 letters bring the name from 8 bytes to 8 + 15 * 251 = 3773,
    // and the rest is "/" and 145 letters. The loop's condition leaves at most 250 bytes for the
    // last component. `length` must be at least 10: 9 would leave no last component, and less
    // would wrap the subtraction.
    std::string name = "Contents";
    while (name.size() + 1 + 250 < length)
        name += "/" + std::string(250, 'd');
    return name + "/" + std::string(length - name.size() - 1, 'f');
}

// Ordered as zurpak bundle orders them, so that the data lies in that order. An empty pak entry
// whose offset lies far past the end of the file.
std::string FarEmptyPakArchive(const Product& product)
{
    const std::vector<TestEntry> entries =
        ProductEntries(product, {{"pak", ""}}, EntryOrder::ByName);
    // The records are collected with offset 0 first, because the end of the table depends on all
    // the names and is needed for the first real offset.
    std::vector<Zur::Vorn::Pak::FileInfo> records;
    std::string data;
    for (const TestEntry& entry : entries)
        records.push_back({entry.mPath, 0, std::uint32_t(entry.mData.size())});
    for (std::size_t index = 0; index < entries.size(); ++index) {
        // The offset is taken before the entry's own data is appended, so it points at the first
        // of its bytes. An empty entry gets an offset near the top of 32 bits and adds no data, so
        // the others are placed as if it were not there.
        records[index].mOffset = entries[index].mData.empty()
                                     ? 0xFFFFFF00u
                                     : TableEnd(records) + std::uint32_t(data.size());
        data += entries[index].mData;
    }
    // The count of 5 stands for the five items of a product and has to agree with the number of
    // records.
    return MakeRawArchive(5, records, data);
}

// A product cut right after its empty pak entry: the vpa and vst bundles are gone.
std::string CutAfterPakArchive(const Product& product)
{
    std::string cutAfterPak =
        MakeArchive(ProductEntries(product, {{"pak", ""}}, EntryOrder::ByName));
    // In name order the data runs component, dpm, pak, vpa, vst. Taking off the lengths of the
    // last two leaves the component and dpm data whole and ends where the empty pak entry stands.
    // With another order the cut would fall into other items.
    cutAfterPak.resize(cutAfterPak.size() - MakeArchive(product.mVpa).size() -
                       MakeArchive(product.mVst).size());
    return cutAfterPak;
}

// Where a case's archive and vst bundle lie: where the fixture puts them, or one of them in a
// folder of a long name.
enum class Placing { Fixture, VstInDeepFolder, ArchiveInDeepFolder };

// One archive with what zurinstall and then zurpak verify must say of it. Keeping both results
// side by side shows that verify predicts the installer: an item that cannot be installed must not
// be reported as matching.
struct VerifyCase {
    const char* what;
    std::string archive;
    Placing placing;
    int installStatus;
    // The installer's messages follow one another without line breaks, so several failures make
    // one unbroken string.
    std::string installStdout;
    int verifyStatus;
    std::string verifyStdout;
    std::string verifyStderr;
};

// Each product is installed over an earlier installation, then verified with the same seven
// arguments.
std::vector<VerifyCase> VerifyCases()
{
    const Product product = SampleProduct();
    Product longName = product;
    // Added to the sample's vst bundle, whose other files stay, so whether the item can be
    // installed depends on this name alone.
    longName.mVst.push_back({LongName(3919), "deep"});
    Product tooLong = product;
    // One byte more than the 255 that Linux file systems commonly allow in a component, so it
    // fails wherever the bundle is staged.
    tooLong.mVst.push_back({"Contents/" + std::string(256, 'n'), "x"});
    Product noEntry = product;
    noEntry.mVst.clear();
    Product skippedOnly = product;
    // Unlike the emptied bundle above, this archive has an entry, but one that expansion leaves
    // out. Both must end in the same answer.
    skippedOnly.mVst = {{"../outside", "x"}};
    const std::string all =
        "vpa: matches\npak: matches\nvst: matches\ncomponent: matches\ndpm: matches\n";
    const std::string cannot = "vpa: matches\npak: matches\nvst: cannot be installed: "
                               "Example.vst.pak holds no entry that expansion makes\n"
                               "component: matches\ndpm: matches\n";
    const Placing fixture = Placing::Fixture;
    // The long name is used twice. With the vst destination in the deep folder the staged bundle
    // can be written and is then moved, so it installs; with the archive there, the staging path
    // is too long and the item fails. The cut archive still gives "pak: matches", since an empty
    // entry needs no bytes. The two bundles that make nothing exit 1, not 2: their archives are
    // not damaged.
    return {
        {"a sound product", ProductArchive(product, EntryOrder::ByName), fixture, 0, "", 0, all,
         ""},
        {"an empty pak entry far past the end", FarEmptyPakArchive(product), fixture, 0, "", 0, all,
         ""},
        {"cut right after an empty pak entry", CutAfterPakArchive(product), fixture, 8,
         "Vpa extraction failedVst extraction failedcan't find vpacan't find vst", 2,
         "vpa: not in the archive in full\npak: matches\nvst: not in the archive in "
         "full\ncomponent: matches\ndpm: matches\n",
         "zurpak: vpa: Example.vpa.pak is cut short in the archive\nzurpak: vst: Example.vst.pak "
         "is cut short in the archive\n"},
        {"a 3,919-byte name, too long below the destination but not in the staging folder",
         ProductArchive(longName, EntryOrder::ByName), Placing::VstInDeepFolder, 0, "", 0, all, ""},
        {"a 3,919-byte name too long in the staging folder",
         ProductArchive(longName, EntryOrder::ByName), Placing::ArchiveInDeepFolder, 8,
         "can't find vst", 2,
         "vpa: matches\npak: matches\nvst: nested archive is damaged\ncomponent: matches\ndpm: "
         "matches\n",
         "zurpak: vst: Example.vst.pak: entry \"" + LongName(3919) +
             "\" cannot be written: File name too long\n"},
        {"a name longer than a file system takes", ProductArchive(tooLong, EntryOrder::ByName),
         fixture, 8, "can't find vst", 2,
         "vpa: matches\npak: matches\nvst: nested archive is damaged\ncomponent: matches\ndpm: "
         "matches\n",
         "zurpak: vst: Example.vst.pak: entry \"" + tooLong.mVst.back().mPath +
             "\" cannot be written: File name too long\n"},
        {"a bundle of no entry", ProductArchive(noEntry, EntryOrder::ByName), fixture, 8,
         "can't find vst", 1, cannot, ""},
        {"a bundle of skipped entries only", ProductArchive(skippedOnly, EntryOrder::ByName),
         fixture, 8, "can't find vst", 1, cannot, ""},
    };
}

} // namespace

TEST_F(VerifyTest, VerifySaysWhatTheInstallerDoes)
{
    // Verify matches exactly when the installer installed the item.
    const fs::path deep = mDir.Path() / std::string(200, 'p');
    fs::create_directories(deep);
    for (const VerifyCase& c : VerifyCases()) {
        SCOPED_TRACE(c.what);
        // Puts the earlier installation back before each case, so that a match cannot come from
        // what the previous case installed.
        PlantOldDestinations();
        std::vector<std::string> arguments = Arguments();
        if (c.placing == Placing::ArchiveInDeepFolder)
            arguments[0] = (deep / "Example").string();
        // The fifth argument is the folder the vst bundle goes to, given with its final "/". The
        // other destinations stay at the fixture's places.
        if (c.placing == Placing::VstInDeepFolder)
            arguments[4] = deep.string() + "/";
        // Written after the placing is settled, as the archive's own path may have been changed
        // above.
        WriteFile(arguments[0], c.archive);
        const ProgramResult installed = Install(arguments);
        EXPECT_EQ(installed.mStatus, c.installStatus) << installed.mStderr;
        EXPECT_EQ(installed.mStdout, c.installStdout);
        // verify takes the installer's arguments unchanged behind its own name. It is inserted
        // only after the installation, which uses the list without it.
        arguments.insert(arguments.begin(), "verify");
        const ProgramResult verified = Zurpak(arguments);
        EXPECT_EQ(verified.mStatus, c.verifyStatus);
        EXPECT_EQ(verified.mStdout, c.verifyStdout);
        EXPECT_EQ(verified.mStderr, c.verifyStderr);
        // A tree deeper than a path can name is removed through descriptors.
        EXPECT_EQ(Zur::Vorn::Fs::RemoveTree((deep / "Example.vst").string()), 0);
    }
}

TEST_F(VerifyTest, BundleRefusesAnEmptyBundleFolder)
{
    const fs::path source = mDir.Path() / "src";
    // All the bundles are made valid first and the vst folder is then emptied, so the refusal can
    // be due to that folder alone.
    for (const char* kind : gBundleKinds) {
        fs::create_directories(source / (std::string("Example.") + kind) / "Contents");
        WriteFile(source / (std::string("Example.") + kind) / "Contents" / "Info.plist", kind);
    }
    WriteFile(source / "Example.pak", "pak");
    fs::remove_all(source / "Example.vst");
    fs::create_directories(source / "Example.vst");
    const ProgramResult result = Zurpak(
        {"bundle", mArchive.string(), "Example", "--vpa", (source / "Example.vpa").string(),
         "--pak", (source / "Example.pak").string(), "--vst", (source / "Example.vst").string(),
         "--component", (source / "Example.component").string(), "--dpm",
         (source / "Example.dpm").string()});
    EXPECT_EQ(result.mStatus, 1);
    EXPECT_EQ(result.mStderr,
              "zurpak: " + (source / "Example.vst").string() +
                  ": the vst folder is empty, and zurinstall cannot install an empty bundle\n");
    // The refusal leaves no archive at the name, not even a partial one.
    EXPECT_FALSE(fs::exists(mArchive));
    EXPECT_TRUE(fs::is_empty(mInst));
}

TEST_F(CompareTest, AnEntryExtractCannotWriteIsTheArchivesFault)
{
    struct Case {
        const char* what;
        std::vector<TestEntry> entries;
        std::string entry; // the one compare names
        std::string reason;
    };
    const std::string component(256, 'n');
    // A "/" after every 200 letters keeps each component short enough, so the length of the whole
    // path is the sole obstacle. Below a one-letter folder and its "/" it is 4096 bytes, and the
    // closing null makes 4097, one more than PATH_MAX.
    std::string path(4094, 'p');
    for (std::size_t at = 200; at < path.size(); at += 201)
        path[at] = '/';
    // The sound entry "ok" comes first, so the fault is found past the start of the table. In the
    // three conflicts the entry named is "a", without a final "/", even where the second record is
    // "a/b" or "a/".
    const std::vector<Case> cases = {
        {"a name longer than a file system takes",
         {{"ok", "1"}, {component, "x"}},
         component,
         "File name too long"},
        {"a path that no folder could hold",
         {{"ok", "1"}, {path, "x"}},
         path,
         "File name too long"},
        {"a file where a folder is implied",
         {{"a", "1"}, {"a/b", "2"}},
         "a",
         "it is both a file and a folder"},
        {"a folder entry over a file",
         {{"a", "1"}, {"a/", ""}},
         "a",
         "it is both a file and a folder"},
        {"a file over a folder entry",
         {{"a/", ""}, {"a", "1"}},
         "a",
         "it is both a file and a folder"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path archive = mDir.Path() / "bad.pak", out = mDir.Path() / "bad";
        // What an earlier case managed to extract would otherwise still lie in the folder.
        fs::remove_all(out);
        WriteFile(archive, MakeArchive(c.entries));
        // A relative folder, the shortest extract takes, cannot hold the entry either.
        ProgramResult result = Zurpak({"extract", archive.string(), "bad"}, {mDir.Path().string()});
        EXPECT_EQ(result.mStatus, 1);
        // extract and compare word the same fault differently: extract fails on the write with
        // status 1, while compare blames the archive with status 2.
        EXPECT_NE(result.mStderr.find("zurpak: cannot write "), std::string::npos)
            << result.mStderr;
        // The absolute and the relative name of one folder must give the same verdict; the last
        // message repeats the folder as it was given.
        for (const std::string& dir : {out.string(), std::string("bad")}) {
            result = Zurpak({"compare", archive.string(), dir}, {mDir.Path().string()});
            EXPECT_EQ(result.mStatus, 2);
            EXPECT_EQ(result.mStdout, "");
            const std::string named = dir == "bad" ? archive.string() : archive.string();
            EXPECT_EQ(result.mStderr, "zurpak: " + named + ": entry \"" + c.entry +
                                          "\" cannot be written: " + c.reason + "\n" + "zurpak: " +
                                          dir + ": not compared: the archive is damaged\n");
        }
    }
}

TEST_F(CompareTest, AnArchiveOfFolderEntriesOnlyMakesItsFolder)
{
    // Each of these names comes down to the folder extracted into, so the entry makes that folder
    // and nothing in it.
    for (const char* name : {"./", "/", ".", "//", "./."}) {
        SCOPED_TRACE(name);
        const fs::path out = mDir.Path() / "only";
        fs::remove_all(out);
        WriteFile(mDir.Path() / "only.pak", MakeArchive({{name, ""}}));
        ASSERT_EQ(Zurpak({"extract", (mDir.Path() / "only.pak").string(), out.string()}).mStatus,
                  0);
        ASSERT_TRUE(fs::is_directory(out));
        ProgramResult result =
            Zurpak({"compare", (mDir.Path() / "only.pak").string(), out.string()});
        EXPECT_EQ(result.mStatus, 0);
        EXPECT_EQ(result.mStdout, out.string() + ": matches\n");
        // Removes an empty folder only, so this also shows that extraction put nothing inside.
        fs::remove(out);
        result = Zurpak({"compare", (mDir.Path() / "only.pak").string(), out.string()});
        // Here a missing folder is a difference, whereas for an archive without any entry it is a
        // match: the folder entry is what makes it expected.
        EXPECT_EQ(result.mStatus, 1);
        EXPECT_EQ(result.mStdout, out.string() + ": missing\n" + out.string() + ": 1 difference\n");
    }
}

TEST_F(CompareTest, AFolderThatCanBeListedButNotSearchedIsSaidOnce)
{
    ZUR_SKIP_UNLESS_ROOT("this test meets permission checks as nobody");
    fs::permissions(mDir.Path(), fs::perms(0755));
    fs::permissions(mArchive, fs::perms(0644));
    ProgramOptions asNobody;
    asNobody.mUid = NobodyUid();
    asNobody.mGid = NobodyGid();
    // The compared folder itself, one below it, and one deeper, so the rule is met at the top of
    // the walk as well as inside it.
    for (const fs::path& folder : {mOut, mOut / "Contents", mOut / "Contents/Resources"}) {
        SCOPED_TRACE(folder.string());
        // Others may read the names in it, but not look at them.
        fs::permissions(folder, fs::perms(0744));
        const ProgramResult result = Compare(asNobody);
        // Set back before the next round, which would otherwise stop at this folder before
        // reaching the deeper one.
        fs::permissions(folder, fs::perms(0755));
        EXPECT_EQ(result.mStatus, 2);
        // One message for the folder, although every name in it fails to be looked at.
        EXPECT_EQ(result.mStderr,
                  "zurpak: " + folder.string() + ": cannot read: Permission denied\n");
        EXPECT_EQ(result.mStdout,
                  mOut.string() + ": no difference found, 1 path could not be read\n");
    }
}

TEST_F(CompareTest, LinesComeInPathOrderAndNamesAreUnambiguous)
{
    // Given out of order, with "d.txt" next to the folder "d": its name sorts after "d" but its
    // path sorts before "d/x". The last four names hold characters that could be mistaken for part
    // of a report line.
    const std::vector<TestEntry> entries = {
        {"b", "b"},         {"d/x", "x"},       {"f", "f"},           {"d.txt", "t"},
        {"new\nline", "n"}, {"tab\there", "t"}, {"back\\slash", "b"}, {"colon: space", "c"}};
    const fs::path archive = mDir.Path() / "names.pak", out = mDir.Path() / "names";
    WriteFile(archive, MakeArchive(entries));
    ASSERT_EQ(Zurpak({"extract", archive.string(), out.string()}).mStatus, 0);
    // Extra names before, between and after those of the archive, both at the top and within "d",
    // so that merging the two lists is tried at each of these places.
    for (const char* extra : {"a", "c", "d/w", "d/y", "e", "g", "h\\"})
        WriteFile(out / extra, "extra");
    // The same size as the original "b", so the difference is reported by byte and not by size.
    WriteFile(out / "back\\slash", "B");
    fs::remove(out / "colon: space");
    WriteFile(out / "d/x", "X");
    fs::remove(out / "f");
    fs::remove(out / "new\nline");
    WriteFile(out / "tab\there", "tt");
    // Each folder's names in byte order, a folder's content right after it, its extra names
    // among the others; what would make a line ambiguous escaped.
    const std::string lines = "/a: extra\n"
                              "/back\\\\slash: differs at byte 1\n"
                              "/c: extra\n"
                              "/colon\\072 space: missing\n"
                              "/d/w: extra\n"
                              "/d/x: differs at byte 1\n"
                              "/d/y: extra\n"
                              "/e: extra\n"
                              "/f: missing\n"
                              "/g: extra\n"
                              "/h\\\\: extra\n"
                              "/new\\nline: missing\n"
                              "/tab\\there: differs: 1 bytes in the archive, 2 on disk\n";
    std::string expected;
    // Puts the folder in front of each line. `lines` has to end with a line break: without one,
    // find would give npos, `end` would become 0 and the loop would not finish.
    for (std::size_t start = 0; start < lines.size();) {
        const std::size_t end = lines.find('\n', start) + 1;
        expected += out.string() + lines.substr(start, end - start);
        start = end;
    }
    ProgramResult result = Zurpak({"compare", archive.string(), out.string()});
    EXPECT_EQ(result.mStatus, 1);
    EXPECT_EQ(result.mStderr, "");
    // Seven extra names, three missing files and three that differ make 13. The colon in a name is
    // written \072, its octal code, so that the ": " before the verdict cannot be confused with
    // one inside the name.
    EXPECT_EQ(result.mStdout, expected + out.string() + ": 13 differences\n");
    // A final "/" of the folder is not doubled.
    result = Zurpak({"compare", archive.string(), out.string() + "/"});
    EXPECT_EQ(result.mStdout, expected + out.string() + "/: 13 differences\n");
}

TEST_F(CompareTest, ANameIsJudgedByWhatExtractCanWriteNotByTheFolderCompared)
{
    // Extracted into a relative folder, a 3,919-byte name is written; the same folder named by
    // its absolute path, under which the name would be too long to extract, still matches.
    const fs::path deep = mDir.Path() / std::string(200, 'c');
    fs::create_directories(deep);
    const fs::path archive = mDir.Path() / "long.pak";
    WriteFile(archive,
              MakeArchive({{LongName(3919), "deep"}, {"Contents/Info.plist", "<plist/>"}}));
    // Run from inside `deep`, so the path handed to the system is "x/" and 3919 bytes, which stays
    // under PATH_MAX.
    ProgramResult result = Zurpak({"extract", archive.string(), "x"}, {deep.string()});
    ASSERT_EQ(result.mStatus, 0) << result.mStderr;
    // Checks the premise of the test: by its absolute path the entry is too long. The 200-byte
    // folder name ensures this wherever the temporary folder lies.
    ASSERT_GE((deep / "x").string().size() + 1 + 3919, std::size_t(PATH_MAX));
    // All three name the same folder, and the report repeats each as it was written, final "/"
    // included.
    for (const std::string& dir :
         {std::string("x"), (deep / "x").string(), (deep / "x").string() + "/"}) {
        SCOPED_TRACE(dir);
        result = Zurpak({"compare", archive.string(), dir}, {deep.string()});
        EXPECT_EQ(result.mStatus, 0) << result.mStderr;
        EXPECT_EQ(result.mStdout, dir + ": matches\n");
    }
    // Extracting it there is what cannot be done.
    result = Zurpak({"extract", archive.string(), (deep / "y").string()});
    EXPECT_EQ(result.mStatus, 1);
    EXPECT_NE(result.mStderr.find("File name too long"), std::string::npos) << result.mStderr;
    // The tree is removed here through RemoveTree, since the full path of its deepest file is
    // longer than the system accepts.
    EXPECT_EQ(Zur::Vorn::Fs::RemoveTree((deep / "x").string()), 0);
}

TEST_F(CompareTest, ATreeDeeperThanTheDescriptorsAtHandIsComparedInFull)
{
    // A file at each of 300 levels, compared under a limit of 40 descriptors: the folders the
    // walk comes back to are opened again.
    std::vector<TestEntry> entries;
    std::string folder;
    for (int level = 0; level < 300; ++level) {
        folder += "d/";
        // The content is the number of the level, so a file compared with one from another level
        // would differ.
        entries.push_back({folder + "f", std::to_string(level)});
    }
    const fs::path archive = mDir.Path() / "deep.pak";
    WriteFile(archive, MakeArchive(entries));
    ASSERT_EQ(Zurpak({"extract", archive.string(), "deep"}, {mDir.Path().string()}).mStatus, 0);
    std::string changed = "deep/";
    // 150 folders lead to the file written at level 149, whose content "149" gives the 3 bytes in
    // the expected line; "changed" gives the 7.
    for (int level = 0; level < 150; ++level)
        changed += "d/";
    WriteFile(mDir.Path() / (changed + "f"), "changed");
    // "d" sorts before "extra" and "f", so the walk goes down the remaining 150 levels first and
    // meets both differences on its way back, in a folder it could not have kept open under the
    // limit.
    WriteFile(mDir.Path() / (changed + "extra"), "");
    ProgramOptions limited{mDir.Path().string()};
    limited.mTimeLimit = 60;
    // The shell lowers its own limit and then becomes zurpak through exec, which inherits it; the
    // test program keeps its own. "$0" is the argument after the script, here the path of zurpak.
    const ProgramResult result = RunProgram(
        "/bin/bash", {"-c", "ulimit -n 40 && exec \"$0\" compare deep.pak deep", ZURPAK_PATH},
        limited);
    EXPECT_EQ(result.mStatus, 1) << result.mStderr;
    EXPECT_EQ(result.mStdout,
              changed + "extra: extra\n" + changed +
                  "f: differs: 3 bytes in the archive, 7 on disk\ndeep: 2 differences\n");
}
