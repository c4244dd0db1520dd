// An archive written into the folder it packs, or a product archive into a bundle it packs, is
// never packed again into the next one written over it, whatever stands beside it.
#include "ProductSupport.h"

#include <gtest/gtest.h>

using namespace ZurTest;

TEST(ArchiveInsideItsTreeTest, AnArchiveInsideTheFolderItPacksIsNeverPackedAgain)
{
    const std::vector<std::pair<const char*, std::string>> cases = {
        {"at the folder's top", "tree/a.pak"},
        {"alone in a folder of its own, which stays an empty folder", "tree/sub/a.pak"},
        {"beside other files", "tree/x/a.pak"},
    };
    for (const auto& row : cases) {
        // A named variable, not a structured binding: the lambda below captures it.
        const std::string& archive = row.second;
        SCOPED_TRACE(row.first);
        TempDir dir;
        fs::create_directories(dir.Path() / "tree" / "sub");
        fs::create_directories(dir.Path() / "tree" / "x");
        WriteFile(dir.Path() / "tree" / "x" / "f", "data");
        WriteFile(dir.Path() / "tree" / "x" / "copy.pak", "");
        const ProgramOptions inDir{dir.Path().string()};
        // Each entry's size and name, as list shows them.
        const auto listed = [&] {
            const ProgramResult result = Zurpak({"list", archive}, inDir);
            EXPECT_EQ(result.mStatus, 0) << result.mStderr;
            return result.mStdout;
        };
        ASSERT_EQ(Zurpak({"create", archive, "tree"}, inDir).mStatus, 0);
        const std::string first = ReadFile(dir.Path() / archive);
        EXPECT_EQ(listed(), "0\tsub/\n0\tx/copy.pak\n4\tx/f\n");
        // Again, over the first archive, which now stands inside the folder.
        ProgramResult result = Zurpak({"create", archive, "tree"}, inDir);
        ASSERT_EQ(result.mStatus, 0) << result.mStderr;
        EXPECT_EQ(ReadFile(dir.Path() / archive), first);
        // A copy of it is another file, of the same size: that one is packed.
        WriteFile(dir.Path() / "tree" / "x" / "copy.pak", first);
        result = Zurpak({"create", archive, "tree"}, inDir);
        ASSERT_EQ(result.mStatus, 0) << result.mStderr;
        EXPECT_EQ(listed(), "0\tsub/\n" + std::to_string(first.size()) + "\tx/copy.pak\n4\tx/f\n");
    }
}

TEST(ArchiveInsideItsTreeTest, AProductArchiveInsideABundleItPacksIsNeverPackedAgain)
{
    TempDir dir;
    for (const char* kind : gBundleKinds) {
        fs::create_directories(dir.Path() / (std::string("Example.") + kind) / "Contents");
        WriteFile(dir.Path() / (std::string("Example.") + kind) / "Contents" / "Info.plist", kind);
    }
    WriteFile(dir.Path() / "Example.pak", "pak");
    const std::vector<std::string> bundle = {"bundle",
                                             "Example.vpa/Example",
                                             "Example",
                                             "--vpa",
                                             "Example.vpa",
                                             "--pak",
                                             "Example.pak",
                                             "--vst",
                                             "Example.vst",
                                             "--component",
                                             "Example.component",
                                             "--dpm",
                                             "Example.dpm"};
    const ProgramOptions inDir{dir.Path().string()};
    ASSERT_EQ(Zurpak(bundle, inDir).mStatus, 0);
    const std::string first = ReadFile(dir.Path() / "Example.vpa" / "Example");
    const ProgramResult result = Zurpak(bundle, inDir);
    ASSERT_EQ(result.mStatus, 0) << result.mStderr;
    EXPECT_EQ(ReadFile(dir.Path() / "Example.vpa" / "Example"), first);
}
