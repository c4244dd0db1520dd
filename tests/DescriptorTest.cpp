/*
 * Checks the owning file descriptor and the folder listing against real descriptors opened on
 * temporary folders. Ownership is judged from outside: the tests keep the raw number and ask the
 * kernel whether it is still open after moves, resets, releases and closes. The listing tests lend
 * ListFolder a descriptor, then compare the names its callback received and the returned errno
 * value, where 0 means success.
 */
#include "Fs/Descriptor.h"
#include "Fs/FolderFlags.h"
#include "Fs/ListFolder.h"

#include "FsSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <string>
#include <unistd.h>
#include <vector>

using namespace Zur::Vorn::Fs;
using namespace ZurTest;

namespace {

// F_GETFD changes nothing and fails on a closed number. It knows only the number, so a file opened
// in between that reuses it would read as still open.
bool IsOpen(int fd)
{
    return fcntl(fd, F_GETFD) != -1;
}

int OpenFolder(const fs::path& path)
{
    return open(path.c_str(), gFolderFlags);
}

TEST(DescriptorTest, ClosesOnceWhateverHandsItOn)
{
    TempDir dir;
    int fd = OpenFolder(dir.Path());
    ASSERT_GE(fd, 0);
    {
        Descriptor first(fd);
        Descriptor second(std::move(first));
        EXPECT_FALSE(first);
        EXPECT_EQ(second.Get(), fd);
        Descriptor third;
        third = std::move(second);
        // Moved onto itself through another name, as a compiler would warn of the plain form.
        Descriptor& same = third;
        third = std::move(same);
        EXPECT_TRUE(IsOpen(fd));
    }
    EXPECT_FALSE(IsOpen(fd));

    // Resetting closes what was held; giving it up leaves it open for the new owner.
    const int kept = OpenFolder(dir.Path());
    // Both folders are open at once, so the two numbers differ, even if one of them reuses the
    // number closed above.
    fd = OpenFolder(dir.Path());
    {
        Descriptor held(fd);
        held.Reset(kept);
        EXPECT_FALSE(IsOpen(fd));
        // After the release the scope's end closes nothing, which is why the test closes the
        // folder itself below.
        EXPECT_EQ(held.Release(), kept);
    }
    EXPECT_TRUE(IsOpen(kept));
    close(kept);
}

TEST(DescriptorTest, CloseSaysWhenTheCloseFailed)
{
    TempDir dir;
    Descriptor held(OpenFolder(dir.Path()));
    EXPECT_EQ(held.Close(), 0);
    EXPECT_EQ(held.Close(), 0) << "holding nothing, there is nothing to fail";
    // A descriptor closed behind its owner's back is the failure root cannot be spared.
    const int fd = OpenFolder(dir.Path());
    // Nothing may be opened between the raw close and Close(), or the reused number would close
    // without an error.
    Descriptor stale(fd);
    close(fd);
    EXPECT_EQ(stale.Close(), EBADF);
    EXPECT_FALSE(stale);
}

// Folder order is unspecified, hence the sort. The callback returns 0 to go on to the next name.
std::vector<std::string> Names(int folder, int& result)
{
    std::vector<std::string> names;
    result = ListFolder(folder, [&](const char* name, ListedType) {
        names.emplace_back(name);
        return 0;
    });
    std::sort(names.begin(), names.end());
    return names;
}

TEST(ListFolderTest, ListsEveryNameButTheDotsFromTheStartEachTime)
{
    TempDir dir;
    fs::create_directory(dir.Path() / "folder");
    WriteFile(dir.Path() / "file", "x");
    fs::create_symlink("nowhere", dir.Path() / "link");
    Descriptor folder(OpenFolder(dir.Path()));
    int result = -1;
    const std::vector<std::string> expected{"file", "folder", "link"};
    EXPECT_EQ(Names(folder.Get(), result), expected);
    EXPECT_EQ(result, 0);
    // A second listing of the same descriptor starts over, and the descriptor stays open.
    EXPECT_EQ(Names(folder.Get(), result), expected);
    EXPECT_TRUE(IsOpen(folder.Get()));

    Descriptor empty(OpenFolder(dir.Path() / "folder"));
    EXPECT_TRUE(Names(empty.Get(), result).empty());
    EXPECT_EQ(result, 0);
}

TEST(ListFolderTest, TellsTheTypeTheFolderGivesAndStopsWhereAsked)
{
    TempDir dir;
    fs::create_directory(dir.Path() / "folder");
    WriteFile(dir.Path() / "file", "x");
    Descriptor folder(OpenFolder(dir.Path()));
    int seen = 0;
    const int result = ListFolder(folder.Get(), [&](const char* name, ListedType type) {
        ++seen;
        // Some file systems give no type, so an unknown one is accepted.
        if (type != DT_UNKNOWN) {
            EXPECT_EQ(type, std::string(name) == "folder" ? DT_DIR : DT_REG) << name;
        }
        // The folder holds two names, so one call shows that a nonzero return ends the listing and
        // comes back unchanged.
        return ENOSPC;
    });
    EXPECT_EQ(result, ENOSPC);
    EXPECT_EQ(seen, 1);
}

TEST(ListFolderTest, SaysWhyWhatIsNotAFolderCannotBeListed)
{
    TempDir dir;
    WriteFile(dir.Path() / "file", "x");
    Descriptor file(open((dir.Path() / "file").c_str(), O_RDONLY));
    int result = -1;
    EXPECT_TRUE(Names(file.Get(), result).empty());
    EXPECT_EQ(result, ENOTDIR);
    EXPECT_TRUE(IsOpen(file.Get()));
    EXPECT_TRUE(Names(-1, result).empty());
    EXPECT_EQ(result, EBADF);
}

} // namespace
