// zurpak compare and zurpak verify, run as support staff run them: on trees that zurpak extract
// and zurinstall made, changed in every way a tree can differ.
#include "ProductSupport.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <functional>

using namespace ZurTest;

namespace {

ProgramResult Zurpak(const std::vector<std::string>& arguments, const ProgramOptions& options = {})
{
    return RunProgram(ZURPAK_PATH, arguments, options);
}

class CompareTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        WriteFile(mArchive, MakeArchive(mEntries));
        ASSERT_EQ(Zurpak({"extract", mArchive.string(), mOut.string()}).mStatus, 0);
    }

    ProgramResult Compare(const ProgramOptions& options = {}) const { return Zurpak({"compare", mArchive.string(), mOut.string()}, options); }

    TempDir mDir;
    fs::path mArchive = mDir.Path() / "a.pak";
    fs::path mOut = mDir.Path() / "out";
    const std::vector<TestEntry> mEntries = {{"Contents/Info.plist", "<plist/>"},
                                             {"Contents/MacOS/Example", PatternBytes(200000, 4)},
                                             {"Contents/Resources/Empty/", ""},
                                             {"Contents/Resources/en.lproj/Strings", "strings"},
                                             {"../Skipped", "never installed"}};
};

class VerifyTest : public InstallFixture {
protected:
    std::vector<std::string> VerifyArguments(const std::string& archive) const
    {
        std::vector<std::string> arguments = Arguments();
        arguments[0] = archive;
        arguments.insert(arguments.begin(), "verify");
        return arguments;
    }
};

} // namespace

TEST_F(CompareTest, WhatExtractMadeMatchesAndNothingIsWritten)
{
    const auto before = Tree(mDir.Path());
    const ProgramResult result = Compare();
    EXPECT_EQ(result.mStatus, 0) << result.mStdout << result.mStderr;
    EXPECT_EQ(result.mStdout, mOut.string() + ": matches\n");
    EXPECT_EQ(result.mStderr, "");
    EXPECT_EQ(Tree(mDir.Path()), before);
}

TEST_F(CompareTest, EveryKindOfDifference)
{
    struct Case {
        const char* what;
        std::function<void(const fs::path& out)> change;
        std::string lines; // the difference lines, with OUT for the folder
    };
    const std::string big = PatternBytes(200000, 4);
    const std::vector<Case> cases = {
        {"a missing file", [](const fs::path& out) { fs::remove(out / "Contents/Info.plist"); }, "OUT/Contents/Info.plist: missing\n"},
        {"a missing folder, reported alone", [](const fs::path& out) { fs::remove_all(out / "Contents/Resources"); },
         "OUT/Contents/Resources: missing\n"},
        {"an extra file", [](const fs::path& out) { WriteFile(out / "Contents/Stray", "x"); }, "OUT/Contents/Stray: extra\n"},
        {"an extra folder, reported alone",
         [](const fs::path& out) {
             fs::create_directories(out / "Contents/Old/Deeper");
             WriteFile(out / "Contents/Old/Deeper/file", "x");
         },
         "OUT/Contents/Old: extra\n"},
        {"a file of another size", [](const fs::path& out) { WriteFile(out / "Contents/Info.plist", "<plist></plist>"); },
         "OUT/Contents/Info.plist: differs: 8 bytes in the archive, 15 on disk\n"},
        {"a byte changed",
         [&](const fs::path& out) {
             std::string changed = big;
             changed[131073] ^= 1;
             WriteFile(out / "Contents/MacOS/Example", changed);
         },
         "OUT/Contents/MacOS/Example: differs at byte 131073\n"},
        {"a file where a folder is",
         [](const fs::path& out) {
             fs::remove_all(out / "Contents/Resources/Empty");
             WriteFile(out / "Contents/Resources/Empty", "");
         },
         "OUT/Contents/Resources/Empty: not a folder\n"},
        {"a folder where a file is",
         [](const fs::path& out) {
             fs::remove(out / "Contents/Info.plist");
             fs::create_directory(out / "Contents/Info.plist");
         },
         "OUT/Contents/Info.plist: not a file\n"},
        {"a link where a file is",
         [](const fs::path& out) {
             fs::remove(out / "Contents/Info.plist");
             fs::create_symlink("../Contents/Info.plist", out / "Contents/Info.plist");
         },
         "OUT/Contents/Info.plist: link\n"},
        {"a link where a folder is, never followed",
         [&](const fs::path& out) {
             fs::rename(out / "Contents/MacOS", mDir.Path() / "MacOS");
             fs::create_directory_symlink(mDir.Path() / "MacOS", out / "Contents/MacOS");
         },
         "OUT/Contents/MacOS: link\n"},
        {"the folder itself missing", [](const fs::path& out) { fs::remove_all(out); }, "OUT: missing\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(mOut);
        fs::remove_all(mDir.Path() / "MacOS");
        ASSERT_EQ(Zurpak({"extract", mArchive.string(), mOut.string()}).mStatus, 0);
        c.change(mOut);
        const ProgramResult result = Compare();
        std::string expected = c.lines;
        for (std::string::size_type at; (at = expected.find("OUT")) != std::string::npos;)
            expected.replace(at, 3, mOut.string());
        EXPECT_EQ(result.mStatus, 1);
        EXPECT_EQ(result.mStdout, expected + mOut.string() + ": 1 difference\n");
    }
}

TEST_F(CompareTest, WhatCannotBeReadIsSaid)
{
    ASSERT_EQ(geteuid(), 0u) << "this test meets permission checks as nobody";
    fs::permissions(mDir.Path(), fs::perms(0755));
    fs::permissions(mArchive, fs::perms(0644));
    ProgramOptions asNobody;
    asNobody.mUid = NobodyUid();
    asNobody.mGid = NobodyGid();
    // A file nobody may read, then a folder nobody may list: nothing below it is looked at.
    for (const char* path : {"Contents/Info.plist", "Contents/Resources"}) {
        SCOPED_TRACE(path);
        fs::permissions(mOut / path, fs::perms(0));
        const ProgramResult result = Compare(asNobody);
        fs::permissions(mOut / path, fs::perms(0755));
        EXPECT_EQ(result.mStatus, 1) << result.mStderr;
        EXPECT_EQ(result.mStdout, (mOut / path).string() + ": cannot read: Permission denied\n" + mOut.string() + ": 1 difference\n");
    }
}

TEST_F(CompareTest, EdgesOfWhatExtractionMakes)
{
    // An archive of no entry makes no folder; an empty entry reads nothing, wherever its offset
    // points; the last of two records of one name decides; "." and doubled "/" name the folder
    // they stand in; a name beginning with "/" stays below the folder.
    std::vector<Zur::Vorn::Pak::FileInfo> empty = {{"empty", 0xFFFFFF00u, 0}};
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
        fs::remove_all(out);
        WriteFile(mDir.Path() / "edge.pak", bytes);
        ASSERT_EQ(Zurpak({"extract", (mDir.Path() / "edge.pak").string(), out.string()}).mStatus, 0);
        const ProgramResult result = Zurpak({"compare", (mDir.Path() / "edge.pak").string(), out.string()});
        EXPECT_EQ(result.mStatus, 0) << result.mStdout << result.mStderr;
        EXPECT_EQ(result.mStdout, out.string() + ": matches\n");
    }
}

TEST_F(CompareTest, ArchivesThatCannotBeComparedAndUsageErrors)
{
    ProgramResult result = Zurpak({"compare", (mDir.Path() / "missing.pak").string(), mOut.string()});
    EXPECT_EQ(result.mStatus, 2);
    EXPECT_EQ(result.mStderr, "zurpak: " + (mDir.Path() / "missing.pak").string() + ": cannot open: No such file or directory\n");
    WriteFile(mDir.Path() / "not.pak", "not an archive");
    result = Zurpak({"compare", (mDir.Path() / "not.pak").string(), mOut.string()});
    EXPECT_EQ(result.mStatus, 2);
    EXPECT_EQ(result.mStderr, "zurpak: " + (mDir.Path() / "not.pak").string() + ": not an archive\n");

    std::string cut = MakeArchive(mEntries);
    cut.resize(cut.size() - 20);
    WriteFile(mDir.Path() / "cut.pak", cut);
    result = Zurpak({"compare", (mDir.Path() / "cut.pak").string(), mOut.string()});
    EXPECT_EQ(result.mStatus, 1);
    EXPECT_EQ(result.mStdout, (mDir.Path() / "cut.pak").string() + ": cut short at entry \"Contents/Resources/en.lproj/Strings\"\n" +
                                  mOut.string() + ": the archive is damaged\n");

    for (const std::vector<std::string>& arguments :
         std::vector<std::vector<std::string>>{{"compare", mArchive.string()}, {"verify", mArchive.string(), "Example", "a/", "b/"}})
        EXPECT_EQ(Zurpak(arguments).mStatus, 2) << arguments[0];
}

TEST_F(VerifyTest, AFreshInstallationMatches)
{
    const Product product = SampleProduct();
    WriteFile(mArchive, ProductArchive(product));
    ASSERT_EQ(Install(Arguments()).mStatus, 0);
    const auto before = Tree(mDir.Path());
    const ProgramResult result = Zurpak(VerifyArguments(mArchive.string()));
    EXPECT_EQ(result.mStatus, 0) << result.mStdout << result.mStderr;
    EXPECT_EQ(result.mStdout, "vpa: matches\npak: matches\nvst: matches\ncomponent: matches\ndpm: matches\n");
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
    second.mVst = {{"Contents/Info.plist", "<plist>vst 2</plist>"}, {"Contents/MacOS/Example", PatternBytes(6000, 31)}};
    const std::string nestedVst = MakeArchive(second.mVst);
    WriteFile(mArchive, MakeArchive({{"Example.vpa.pak", MakeArchive(second.mVpa)},
                                     {"Example.pak", second.mPak},
                                     {"Example.vst.pak", nestedVst.substr(0, nestedVst.size() - 10)},
                                     {"Example.component.pak", MakeArchive(second.mComponent)},
                                     {"Example.dpm.pak", MakeArchive(second.mDpm)}}));
    ASSERT_EQ(Install(Arguments()).mStatus, 8);

    ProgramResult result = Zurpak(VerifyArguments(mArchive.string()));
    EXPECT_EQ(result.mStatus, 1);
    EXPECT_EQ(result.mStdout, "vpa: matches\npak: matches\n"
                              "vst: Example.vst.pak: cut short at entry \"Contents/MacOS/Example\"\nvst: nested archive is damaged\n"
                              "component: matches\ndpm: matches\n");

    // A nested table cut inside a name is read as the staged file would be: up to its end.
    const fs::path cutTable = mDir.Path() / "cut-table";
    WriteFile(cutTable, MakeArchive({{"Example.vpa.pak", MakeArchive(second.mVpa)},
                                     {"Example.pak", second.mPak},
                                     {"Example.vst.pak", nestedVst.substr(0, 14 + 5)},
                                     {"Example.component.pak", MakeArchive(second.mComponent)},
                                     {"Example.dpm.pak", MakeArchive(second.mDpm)}}));
    result = Zurpak(VerifyArguments(cutTable.string()));
    EXPECT_NE(result.mStdout.find("vst: Example.vst.pak: cut short at entry \"Conte\"\nvst: nested archive is damaged\n"),
              std::string::npos)
        << result.mStdout;

    // Against the sound version 2, the vst bundle still installed is version 1's.
    const fs::path sound = mDir.Path() / "sound";
    WriteFile(sound, ProductArchive(second));
    result = Zurpak(VerifyArguments(sound.string()));
    EXPECT_EQ(result.mStatus, 1);
    const std::string vst = Destination("vst").string();
    EXPECT_EQ(result.mStdout, "vpa: matches\npak: matches\n"
                              "vst: " + vst + "/Contents/Info.plist: differs: 20 bytes in the archive, 18 on disk\n"
                              "vst: " + vst + "/Contents/MacOS/Example: differs: 6000 bytes in the archive, 5000 on disk\n"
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
    fs::remove_all(Destination("component"));
    const ProgramResult result = Zurpak(VerifyArguments(mArchive.string()));
    EXPECT_EQ(result.mStatus, 1);
    EXPECT_EQ(result.mStdout, "vpa: matches\n"
                              "pak: " + Destination("pak").string() + ": link\npak: 1 difference\n"
                              "vst: matches\n"
                              "component: " + Destination("component").string() + ": missing\ncomponent: 1 difference\n"
                              "dpm: " + Destination("dpm").string() + ": link\ndpm: 1 difference\n");

    // An archive without the pak item cannot say the pak file is right.
    WriteFile(mArchive, MakeArchive({{"Example.vpa.pak", MakeArchive(product.mVpa)}}));
    const ProgramResult partial = Zurpak(VerifyArguments(mArchive.string()));
    EXPECT_EQ(partial.mStatus, 1);
    EXPECT_EQ(partial.mStdout.substr(0, partial.mStdout.find("vst:")),
              "vpa: matches\npak: the archive holds no entry Example.pak\npak: not in the archive\n");
}
