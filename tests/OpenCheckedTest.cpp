// Opening what another user may have put in a folder: each thing that may stand at the name,
// and what the opening answers for it, the words the tools print and the errno beside them.
#include "Fs/OpenChecked.h"

#include "FsSupport.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Zur::Vorn::Fs;
using namespace ZurTest;

// Opens names below one folder descriptor and compares the three things an Opened tells: whether
// it holds a descriptor, its words and its errno. The first test makes one of each kind of thing
// and runs OpenChecked over a table of them. The second hands ready-made Opened values straight to
// Checked, to see what becomes of a descriptor it refuses and of a failure it is given.
TEST(OpenChecked, OpensOnlyTheKindWantedAndTheFileSeen)
{
    TempDir dir;
    WriteFile(dir.Path() / "file", "x");
    WriteFile(dir.Path() / "other", "y");
    fs::create_directories(dir.Path() / "folder");
    ASSERT_EQ(symlink("file", (dir.Path() / "link").c_str()), 0);
    ASSERT_EQ(symlink("folder", (dir.Path() / "folderLink").c_str()), 0);
    // Nothing opens this FIFO for writing, so a plain blocking open for reading would hang the
    // test instead of failing it.
    ASSERT_EQ(mkfifo((dir.Path() / "fifo").c_str(), 0600), 0);
    struct stat file {};
    ASSERT_EQ(stat((dir.Path() / "file").c_str(), &file), 0);
    struct stat other {};
    ASSERT_EQ(stat((dir.Path() / "other").c_str(), &other), 0);
    const int folder = open(dir.Path().c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(folder, 0);
    struct Case {
        const char* name;
        Wanted wanted;
        bool mayBeLink;
        // The status the opened file must match, or null where no match is asked. Opening "other"
        // with the status of "file" plays a replacement: both exist at once, so their inodes
        // differ.
        const struct stat* seen;
        std::string said; // empty when it opens
        int error;
    };
    // The wanted kind decides the errno too: the FIFO gives EINVAL when a file is wanted and
    // ENOTDIR when a folder is.
    const std::vector<Case> cases = {
        {"file", Wanted::File, false, &file, "", 0},
        {"folder", Wanted::Folder, false, nullptr, "", 0},
        {"link", Wanted::File, true, &file, "", 0},
        {"link", Wanted::File, false, nullptr, "is a symbolic link", ELOOP},
        {"folderLink", Wanted::Folder, false, nullptr, "is a symbolic link", ELOOP},
        {"folder", Wanted::File, false, nullptr, "is not a regular file", EINVAL},
        {"fifo", Wanted::File, false, nullptr, "is not a regular file", EINVAL},
        {"fifo", Wanted::Folder, false, nullptr, "Not a directory", ENOTDIR},
        {"other", Wanted::File, false, &file, "was replaced while being read", ESTALE},
        {"missing", Wanted::File, false, nullptr, "No such file or directory", ENOENT},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Opened opened = OpenChecked(folder, c.name, c.wanted, c.mayBeLink, c.seen);
        EXPECT_EQ(bool(opened), c.said.empty());
        EXPECT_EQ(opened.mProblem, c.said);
        EXPECT_EQ(opened.mError, c.error);
    }
    close(folder);
}

TEST(Checked, ClosesWhatItRefusesAndPassesAFailureOn)
{
    TempDir dir;
    fs::create_directories(dir.Path() / "folder");
    const int fd = open((dir.Path() / "folder").c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(fd, 0);
    // The descriptor's ownership goes into the call, so the test itself never closes fd.
    const Opened refused = Checked(Opened{Descriptor(fd), 0, {}}, Wanted::File, nullptr);
    EXPECT_FALSE(refused);
    EXPECT_EQ(refused.mProblem, "is not a regular file");
    struct stat status {};
    // Asked before anything else is opened, since a new open could take the freed number and make
    // this fstat succeed.
    EXPECT_NE(fstat(fd, &status), 0) << "the refused descriptor is closed";
    // There is no descriptor to judge here, so the first errno and words must come back, not "is
    // not a regular file".
    const Opened failed =
        Checked(Opened{Descriptor(), ENOENT, "No such file or directory"}, Wanted::File, nullptr);
    EXPECT_EQ(failed.mError, ENOENT);
    EXPECT_EQ(failed.mProblem, "No such file or directory");
}
