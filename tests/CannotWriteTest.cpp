// What cannot be written, and what each tool leaves then: a nested entry that a run cannot write,
// and an archive that zurpak create cannot put in place.
#include "ProductSupport.h"

#include <gtest/gtest.h>

using namespace ZurTest;

namespace {

class CannotWriteTest : public InstallFixture {};

} // namespace

TEST_F(CannotWriteTest, ABundleWithAnEntryThatCannotBeWrittenIsNotInstalled)
{
    // The earlier bundle stays, the damaged one is removed from staging, and the run says why.
    struct Case {
        const char* what;
        std::vector<TestEntry> vst;
        std::string diagnostic;
    };
    const std::vector<Case> cases = {
        {"a folder, then a file of its name",
         {{"a/", ""}, {"a", "x"}},
         "Example.vst/a: Is a directory"},
        {"a file, then an entry below it",
         {{"a", "x"}, {"a/b", "y"}},
         "Example.vst/a/b: a: is not a folder"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PlantOldDestinations();
        Product product = SampleProduct();
        product.mVst = c.vst;
        WriteFile(mArchive, ProductArchive(product));
        const ProgramResult result = Install(Arguments());
        EXPECT_EQ(result.mStatus, 8);
        EXPECT_EQ(result.mStdout, "can't find vst");
        EXPECT_EQ(Log(), LogBytes("-Vst not found-"));
        EXPECT_EQ(result.mStderr,
                  "zurinstall: cannot write: " + mStaging.string() + "/" + c.diagnostic + "\n");
        ExpectOld("vst");
        EXPECT_EQ(Tree(Destination("dpm")), BundleTree(product.mDpm));
        EXPECT_FALSE(fs::exists(mStaging));
    }
}

TEST_F(CannotWriteTest, CreateWhoseFinalRenameFailsLeavesNothingBehind)
{
    // The archive's name is a folder: the archive is written beside it, then cannot replace it.
    const fs::path tree = mDir.Path() / "tree", folder = mDir.Path() / "taken.pak";
    fs::create_directories(tree);
    WriteFile(tree / "a", "a");
    fs::create_directories(folder / "inside");
    const TreeMap before = Tree(mDir.Path());
    const ProgramResult result = Zurpak({"create", folder.string(), tree.string()});
    EXPECT_EQ(result.mStatus, 1);
    EXPECT_EQ(result.mStdout, "");
    EXPECT_EQ(result.mStderr,
              "zurpak: " + folder.string() + ": cannot put in place: Is a directory\n");
    EXPECT_EQ(Tree(mDir.Path()), before);
}
