// Archives as they reach zurpak and zurinstall in the field: named by paths that are not
// archives, read through pipes, cut short, holding odd names, empty entries and data beyond
// 2 GiB. Each run is the built tool on a real file in a temporary folder.

// The build itself must pin these, before any header could choose them.
#if !defined(BOOST_FILESYSTEM_VERSION) || BOOST_FILESYSTEM_VERSION != 3
#error "every target is built with Boost.Filesystem's version 3"
#endif
#if !defined(_FILE_OFFSET_BITS) || _FILE_OFFSET_BITS != 64
#error "every target is built with 64-bit file offsets"
#endif

#include "ProductSupport.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

using namespace ZurTest;
using Zur::Vorn::Pak::FileInfo;

namespace {

static_assert(sizeof(off_t) == 8, "offsets from 2 GiB up need a 64-bit off_t");

ProgramResult Zurpak(const std::vector<std::string>& arguments, const ProgramOptions& options = {})
{
    return RunProgram(ZURPAK_PATH, arguments, options);
}

// Writes the bytes at the offset of a file, leaving a hole before them.
void WriteAt(const fs::path& path, std::uint64_t offset, const std::string& bytes)
{
    const int file = open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    ASSERT_GE(file, 0) << path;
    ASSERT_EQ(pwrite(file, bytes.data(), bytes.size(), off_t(offset)), ssize_t(bytes.size()));
    close(file);
}

class ZurpakArchiveTest : public InstallFixture {
protected:
    fs::path Path(const std::string& name) const { return mDir.Path() / name; }
};

} // namespace

TEST_F(ZurpakArchiveTest, ANameStartingWithASlashLandsInsideTheFolder)
{
    // Both tools expand below the folder whatever Boost's path rules would make of the name.
    WriteFile(Path("a.pak"), MakeArchive({{"/abs", "a"}, {"//twice/x", "x"}, {"/folder/", ""}}));
    const ProgramResult result = Zurpak({"extract", Path("a.pak").string(), Path("out").string()});
    EXPECT_EQ(result.mStatus, 0) << result.mStderr;
    EXPECT_EQ(Tree(Path("out")), (TreeMap{{"abs", "a"}, {"folder", "<dir>"}, {"twice", "<dir>"}, {"twice/x", "x"}}));
    EXPECT_EQ(Zurpak({"compare", Path("a.pak").string(), Path("out").string()}).mStatus, 0);

    Product product = SampleProduct();
    for (TestEntry& entry : product.mVst)
        entry.mPath = "/" + entry.mPath;
    WriteFile(mArchive, ProductArchive(product));
    const ProgramResult installed = Install(Arguments());
    EXPECT_EQ(installed.mStatus, 0) << installed.mStderr;
    EXPECT_EQ(Tree(Destination("vst")), BundleTree(SampleProduct().mVst));
    EXPECT_EQ(Tree(mTarget / "vst").size(), Tree(Destination("vst")).size() + 1);
}

TEST_F(ZurpakArchiveTest, DataFromTwoGibibytesUpIsReadWhereItLies)
{
    // A sparse archive of 4 GiB - 1 bytes: entries at 3 GiB and ending at the last byte the
    // format can address, and a small one right after the table.
    std::vector<FileInfo> records = {{"high", 0xC0000000u, 5}, {"low", 0, 3}, {"top", 0xFFFFFFF0u, 15}};
    records[1].mOffset = TableEnd(records);
    const fs::path archive = Path("big.pak");
    WriteAt(archive, 0, MakeRawArchive(3, records, "low"));
    WriteAt(archive, 0xC0000000u, "high!");
    WriteAt(archive, 0xFFFFFFF0u, "the last bytes.");
    ASSERT_EQ(fs::file_size(archive), 0xFFFFFFFFu);

    ProgramResult result = Zurpak({"list", "-l", archive.string()});
    EXPECT_EQ(result.mStatus, 0) << result.mStderr;
    EXPECT_EQ(result.mStdout, "5\t3221225472\thigh\n3\t" + std::to_string(records[1].mOffset) + "\tlow\n15\t4294967280\ttop\n");
    result = Zurpak({"check", archive.string()});
    EXPECT_EQ(result.mStatus, 0) << result.mStdout;
    result = Zurpak({"extract", archive.string(), Path("out").string()});
    EXPECT_EQ(result.mStatus, 0) << result.mStderr;
    EXPECT_EQ(Tree(Path("out")), (TreeMap{{"high", "high!"}, {"low", "low"}, {"top", "the last bytes."}}));
    result = Zurpak({"compare", archive.string(), Path("out").string()});
    EXPECT_EQ(result.mStatus, 0) << result.mStdout << result.mStderr;
    WriteFile(Path("out") / "top", "the last byteS.");
    result = Zurpak({"compare", archive.string(), Path("out").string()});
    EXPECT_EQ(result.mStatus, 1);
    EXPECT_NE(result.mStdout.find("/top: differs at byte "), std::string::npos) << result.mStdout;
}
