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

// The new vpa bundle in the staging folder, the earlier one at its destination.
class PlacementTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        fs::create_directories(mStaging / "Example.vpa");
        WriteFile(mStaging / "Example.vpa" / "is", "new");
        fs::create_directories(mDestination);
        mStagingFd = open(mStaging.c_str(), O_RDONLY | O_DIRECTORY);
        ASSERT_GE(mStagingFd, 0);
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
    const TreeMap newItem = {{"Example.vpa", "<dir>"}, {"Example.vpa/is", "new"}};
    const TreeMap earlierItem = {{"Example.vpa", "<dir>"}, {"Example.vpa/is", "old"}};
    // The aside names carry the destination folder's inode: "I" stands for it here.
    struct Case {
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
    const std::vector<Case> cases = {
        {"exchanged",
         true,
         Exchange,
         RenameNoReplace,
         {},
         true,
         {true, "", ""},
         newItem,
         earlierItem},
        {"nothing there", false, Exchange, RenameNoReplace, {}, true, {true, "", ""}, newItem, {}},
        {"nothing there, no rename that refuses to replace",
         false,
         Exchange,
         CannotExchange,
         {},
         true,
         {true, "", ""},
         newItem,
         {}},
        {"without the exchange: aside, in, and the earlier item out of the aside names",
         true,
         CannotExchange,
         RenameNoReplace,
         {},
         true,
         {true, "", ""},
         newItem,
         {{"replaced-previous.vpa-I-0", "<dir>"}, {"replaced-previous.vpa-I-0/is", "old"}}},
        {"the earlier item cannot be moved aside",
         true,
         CannotExchange,
         RenameNoReplace,
         {1},
         true,
         {false, "Invalid cross-device link", ""},
         earlierItem,
         newItem},
        {"the new item cannot be moved in: the earlier one goes back",
         true,
         CannotExchange,
         RenameNoReplace,
         {2},
         true,
         {false, "Invalid cross-device link", ""},
         earlierItem,
         newItem},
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
         earlierItem,
         newItem},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(mDestination / "Example.vpa");
        if (c.earlier) {
            fs::create_directories(mDestination / "Example.vpa");
            WriteFile(mDestination / "Example.vpa" / "is", "old");
        }
        const Zur::Vorn::Fs::FolderEntry destination((mDestination / "Example.vpa").string());
        ASSERT_GE(destination.Folder(), 0);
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
        // The new item goes back where it was for the next case.
        fs::remove_all(mStaging);
        fs::create_directories(mStaging / "Example.vpa");
        WriteFile(mStaging / "Example.vpa" / "is", "new");
        close(mStagingFd);
        mStagingFd = open(mStaging.c_str(), O_RDONLY | O_DIRECTORY);
        ASSERT_GE(mStagingFd, 0);
    }
}

// An aside name something already stands at is passed over for the next.
TEST_F(PlacementTest, AnAsideNameAlreadyTakenIsPassedOver)
{
    fs::create_directories(mDestination / "Example.vpa");
    WriteFile(mDestination / "Example.vpa" / "is", "old");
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
