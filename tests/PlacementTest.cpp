// Placing an item at its destination, each way it can go: by an exchange, by a rename where
// nothing stands, and, where the file system cannot exchange, by moving the earlier item aside,
// the new one in and, should that fail, the earlier one back. The file system's answers are fed
// in, so that every way runs here without strace.
#include "installer/Placement.h"

#include "Fs/Rename.h"

#include "Product/Layout.h"

#include "ProductSupport.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <fcntl.h>
#include <set>
#include <sys/stat.h>

using namespace ZurTest;
using namespace Zur::Vorn::Installer;

namespace {

// Which renames of a placement fail, counted from 1, and how many were asked for.
std::set<int> gFailingRenames;
int gRenames = 0;

int CannotExchange(int, const std::string&, int, const std::string&)
{
    return EINVAL;
}

int FailingRename(int fromFolder, const std::string& from, int toFolder, const std::string& to)
{
    if (gFailingRenames.count(++gRenames) != 0)
        return EXDEV;
    return renameat(fromFolder, from.c_str(), toFolder, to.c_str()) == 0 ? 0 : errno;
}

int Exchange(int fromFolder, const std::string& from, int toFolder, const std::string& to)
{
    return Zur::Vorn::Fs::Exchange(fromFolder, from, toFolder, to);
}

int RenameNoReplace(int fromFolder, const std::string& from, int toFolder, const std::string& to)
{
    return Zur::Vorn::Fs::RenameNoReplace(fromFolder, from, toFolder, to);
}

const TreeMap gNewItem = {{"Example.vpa", "<dir>"}, {"Example.vpa/is", "new"}};
const TreeMap gEarlierItem = {{"Example.vpa", "<dir>"}, {"Example.vpa/is", "old"}};

// One way a placement may go: whether an earlier item stands at the destination, the file
// system's answers, and what the placement is then to say and leave. The aside names carry the
// destination folder's inode: "-I-" stands for it here.
struct PlacementCase {
    const char* what;
    bool earlier;
    RenameCall exchange;
    RenameCall renameNoReplace;
    std::set<int> failing;
    bool withStem;
    PlacementOutcome outcome;
    TreeMap destination;
    TreeMap staging;
};

const std::vector<PlacementCase> gPlacementCases = {
    {"exchanged",
     true,
     Exchange,
     RenameNoReplace,
     {},
     true,
     {true, "", ""},
     gNewItem,
     gEarlierItem},
    {"nothing there", false, Exchange, RenameNoReplace, {}, true, {true, "", ""}, gNewItem, {}},
    {"nothing there, no rename that refuses to replace",
     false,
     Exchange,
     CannotExchange,
     {},
     true,
     {true, "", ""},
     gNewItem,
     {}},
    {"without the exchange: aside, in, and the earlier item out of the aside names",
     true,
     CannotExchange,
     RenameNoReplace,
     {},
     true,
     {true, "", ""},
     gNewItem,
     {{"replaced-previous.vpa-I-0", "<dir>"}, {"replaced-previous.vpa-I-0/is", "old"}}},
    {"the earlier item cannot be moved aside",
     true,
     CannotExchange,
     RenameNoReplace,
     {1},
     true,
     {false, "Invalid cross-device link", ""},
     gEarlierItem,
     gNewItem},
    {"the new item cannot be moved in: the earlier one goes back",
     true,
     CannotExchange,
     RenameNoReplace,
     {2},
     true,
     {false, "Invalid cross-device link", ""},
     gEarlierItem,
     gNewItem},
    {"nor can the earlier one go back: where it is kept is said",
     true,
     CannotExchange,
     RenameNoReplace,
     {2, 3},
     true,
     {false, "Invalid cross-device link", "previous.vpa-I-0"},
     {},
     {{"Example.vpa", "<dir>"},
      {"Example.vpa/is", "new"},
      {"previous.vpa-I-0", "<dir>"},
      {"previous.vpa-I-0/is", "old"}}},
    {"without the exchange and with no aside names",
     true,
     CannotExchange,
     RenameNoReplace,
     {},
     false,
     {false, "the destination's folder cannot be looked at", ""},
     gEarlierItem,
     gNewItem},
};

// The new vpa bundle in the staging folder, and the folder of its destination.
class PlacementTest : public ::testing::Test {
protected:
    void SetUp() override { fs::create_directories(mDestination); }

    // The new item in a fresh staging folder, and the earlier one at the destination when asked.
    void Plant(bool earlier)
    {
        close(mStagingFd);
        fs::remove_all(mStaging);
        fs::create_directories(mStaging / "Example.vpa");
        WriteFile(mStaging / "Example.vpa" / "is", "new");
        mStagingFd = open(mStaging.c_str(), O_RDONLY | O_DIRECTORY);
        ASSERT_GE(mStagingFd, 0);
        fs::remove_all(mDestination / "Example.vpa");
        if (earlier) {
            fs::create_directories(mDestination / "Example.vpa");
            WriteFile(mDestination / "Example.vpa" / "is", "old");
        }
    }

    void TearDown() override { close(mStagingFd); }

    TempDir mDir;
    fs::path mStaging = mDir.Path() / "staging";
    fs::path mDestination = mDir.Path() / "Plug-Ins";
    int mStagingFd = -1;
};

} // namespace

TEST_F(PlacementTest, EachWayLeavesTheNewItemInPlaceOrTheEarlierOneWhereItCanBeFound)
{
    for (const PlacementCase& c : gPlacementCases) {
        SCOPED_TRACE(c.what);
        Plant(c.earlier);
        const Zur::Vorn::Fs::FolderEntry destination((mDestination / "Example.vpa").string());
        struct stat folder {};
        ASSERT_EQ(fstat(destination.Folder(), &folder), 0);
        const auto named = [&](std::string name) {
            if (const std::size_t at = name.find("-I-"); at != std::string::npos)
                name.replace(at + 1, 1, std::to_string(folder.st_ino));
            return name;
        };
        TreeMap staging;
        for (const auto& [path, bytes] : c.staging)
            staging[named(path)] = bytes;
        const std::string stem =
            c.withStem ? AsideStem(Zur::Vorn::Product::gLayout[0], destination.Folder()) : "";
        gFailingRenames = c.failing;
        gRenames = 0;
        const PlacementOutcome outcome = PlaceItem(mStagingFd, "Example.vpa", destination, stem,
                                                   {c.exchange, c.renameNoReplace, FailingRename});
        EXPECT_EQ(outcome.mPlaced, c.outcome.mPlaced);
        EXPECT_EQ(outcome.mProblem, c.outcome.mProblem);
        EXPECT_EQ(outcome.mKeptAs, named(c.outcome.mKeptAs));
        EXPECT_EQ(Tree(mDestination), c.destination);
        EXPECT_EQ(Tree(mStaging), staging);
    }
}

// An aside name something already stands at is passed over for the next.
TEST_F(PlacementTest, AnAsideNameAlreadyTakenIsPassedOver)
{
    Plant(true);
    const Zur::Vorn::Fs::FolderEntry destination((mDestination / "Example.vpa").string());
    const std::string stem = AsideStem(Zur::Vorn::Product::gLayout[0], destination.Folder());
    WriteFile(mStaging / (stem + "0"), "taken");
    gFailingRenames = {};
    gRenames = 0;
    const PlacementOutcome outcome = PlaceItem(mStagingFd, "Example.vpa", destination, stem,
                                               {CannotExchange, RenameNoReplace, FailingRename});
    EXPECT_TRUE(outcome.mPlaced) << outcome.mProblem;
    EXPECT_EQ(ReadFile(mDestination / "Example.vpa" / "is"), "new");
    EXPECT_EQ(Tree(mStaging), (TreeMap{{stem + "0", "taken"},
                                       {"replaced-" + stem + "1", "<dir>"},
                                       {"replaced-" + stem + "1/is", "old"}}));
}
