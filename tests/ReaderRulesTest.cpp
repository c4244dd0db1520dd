// The two ways of reading the format, side by side: looking an entry up takes the current
// version only and the first record of a name; expanding takes any version and writes records
// in file order, so the last of a name decides, and what compare expects follows expansion.
#include "Pak/ExpectedTree.h"
#include "Pak/Expand.h"
#include "Pak/Manager.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

using namespace Zur::Vorn::Fs;
using namespace Zur::Vorn::Pak;
using namespace ZurTest;

namespace {

struct Readings {
    bool mLookedUp = false;
    std::string mLookup;
    std::string mExpanded;
    std::string mExpected;
};

// What each reader makes of the entry "twice" of the archive.
Readings Read(const TempDir& dir, const std::string& bytes)
{
    const fs::path archive = dir.Path() / "a.pak";
    WriteFile(archive, bytes);
    Readings readings;
    Manager manager(archive.string());
    std::istream* stream = nullptr;
    unsigned int size = 0;
    if (manager.IsValid() && manager.GetFile("twice", stream, size)) {
        readings.mLookedUp = true;
        readings.mLookup.resize(size);
        stream->read(readings.mLookup.data(), size);
    }
    const fs::path out = dir.Path() / "out";
    fs::remove_all(out);
    EXPECT_TRUE(Expand(archive.string(), out.string()).Complete());
    readings.mExpanded = ReadFile(out / "twice");
    const int fd = open(archive.c_str(), O_RDONLY);
    const ExpectedTree tree(FileWindow{fd}, out.string().size());
    for (std::size_t node = 0; node < tree.Size(); ++node)
        if (tree.Path(node) == "twice")
            readings.mExpected = bytes.substr(tree.Offset(node), tree.DataSize(node));
    close(fd);
    return readings;
}

} // namespace

TEST(ReaderRules, LookupTakesTheFirstRecordOfANameAndExpansionTheLast)
{
    TempDir dir;
    const Readings readings =
        Read(dir, MakeArchive({{"twice", "first"}, {"other", "o"}, {"twice", "last"}}));
    EXPECT_TRUE(readings.mLookedUp);
    EXPECT_EQ(readings.mLookup, "first");
    EXPECT_EQ(readings.mExpanded, "last");
    EXPECT_EQ(readings.mExpected, "last");
}

TEST(ReaderRules, LookupTakesTheCurrentVersionOnlyAndExpansionAny)
{
    TempDir dir;
    for (const std::int32_t version : {0, 2, -1}) {
        const Readings readings = Read(dir, MakeArchive({{"twice", "data"}}, version));
        EXPECT_FALSE(readings.mLookedUp) << version;
        EXPECT_EQ(readings.mExpanded, "data") << version;
        EXPECT_EQ(readings.mExpected, "data") << version;
    }
}
