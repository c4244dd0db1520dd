// The rules that differ between the systems, each run here for both with that system's answers
// fed in: admin's group on macOS, an access list that lets others write, how an earlier file
// may be taken, what a clone must shed, and how a flush reaches the disk. What the calls answer
// on a Mac only a Mac can show.
#include "Fs/Durability.h"
#include "Fs/FileExtras.h"
#include "Fs/Ownership.h"
#include "Fs/ReuseFile.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <sys/stat.h>
#include <vector>

using namespace Zur::Vorn::Fs;

namespace {

constexpr uid_t gRoot = 0;
constexpr gid_t gStaff = 20;
constexpr gid_t gAdmin = 80;

} // namespace

// Admin's members may become root anyway: on macOS its group write bit is root's own, as
// /Applications (root:admin 0775) shows; elsewhere gid 80 is nobody's in particular.
TEST(SystemRules, AdminsGroupCountsAsRootsOnMacOSAlone)
{
    struct stat folder {};
    folder.st_uid = gRoot;
    folder.st_gid = gAdmin;
    folder.st_mode = S_IFDIR | 0775;
    EXPECT_EQ(OwnershipOf(folder, gRoot, System::MacOS), Ownership::Safe);
    EXPECT_EQ(OwnershipOf(folder, gRoot, System::Linux), Ownership::OthersMayWrite);
    struct stat link {};
    link.st_uid = gRoot;
    link.st_nlink = 1;
    link.st_mode = S_IFLNK | 0777;
    EXPECT_EQ(TrustOfLink(link, folder, gRoot, System::MacOS), LinkTrust::Follow);
    EXPECT_EQ(TrustOfLink(link, folder, gRoot, System::Linux), LinkTrust::OthersMayWrite);
    folder.st_gid = gStaff;
    EXPECT_EQ(OwnershipOf(folder, gRoot, System::MacOS), Ownership::OthersMayWrite);
}

// macOS lists never show in the mode and their entries are not read: any entry counts as
// letting others write, even one for root. A Linux list is read entry by entry.
TEST(SystemRules, OnMacOSAnyAccessListEntryLetsOthersWrite)
{
    struct stat file {};
    file.st_uid = gRoot;
    file.st_mode = S_IFREG | 0644;
    AccessListAnswer answer;
    EXPECT_FALSE(ListLetsOthersWrite(answer, file, gRoot, System::MacOS)) << "no list";
    answer.mHasEntry = true;
    EXPECT_TRUE(ListLetsOthersWrite(answer, file, gRoot, System::MacOS)) << "an entry";
    EXPECT_FALSE(ListLetsOthersWrite(answer, file, gRoot, System::Linux))
        << "Linux reads its own form, and there is none";
    // version 2; the owner rw-, the owning group r--, others r--: nobody else writes.
    const std::string bare("\x02\0\0\0"
                           "\x01\0\x06\0\xff\xff\xff\xff"
                           "\x04\0\x04\0\xff\xff\xff\xff"
                           "\x20\0\x04\0\xff\xff\xff\xff",
                           28);
    answer = AccessListAnswer{bare, false, false};
    EXPECT_FALSE(ListLetsOthersWrite(answer, file, gRoot, System::Linux));
    answer.mKernelForm.pop_back();
    EXPECT_TRUE(ListLetsOthersWrite(answer, file, gRoot, System::Linux)) << "cut short";
    answer = AccessListAnswer{"", false, true};
    EXPECT_TRUE(ListLetsOthersWrite(answer, file, gRoot, System::MacOS)) << "unreadable";
    EXPECT_TRUE(ListLetsOthersWrite(answer, file, gRoot, System::Linux)) << "unreadable";
}

// An earlier file is linked only on Linux, which links the very file compared through its
// descriptor; on macOS it is cloned or not taken. Attributes allow a clone alone; flags nothing.
TEST(SystemRules, AnEarlierFileIsLinkedOnLinuxAloneAndClonedWhereTheFileSystemClones)
{
    struct Case {
        Extras extras;
        bool mayClone;
        System system;
        bool clone;
        bool link;
    };
    const std::vector<Case> cases = {
        {Extras::None, true, System::Linux, true, true},
        {Extras::None, false, System::Linux, false, true},
        {Extras::None, true, System::MacOS, true, false},
        {Extras::None, false, System::MacOS, false, false},
        {Extras::Attributes, true, System::Linux, true, false},
        {Extras::Attributes, true, System::MacOS, true, false},
        {Extras::Attributes, false, System::MacOS, false, false},
        {Extras::Lasting, true, System::Linux, false, false},
        {Extras::Lasting, true, System::MacOS, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(int(c.extras)) + (c.mayClone ? " clones " : " ") +
                     (c.system == System::MacOS ? "macOS" : "Linux"));
        const TakeWays ways = WaysToTake(c.extras, c.mayClone, c.system);
        EXPECT_EQ(ways.mClone, c.clone);
        EXPECT_EQ(ways.mLink, c.link);
    }
}

// What a clone must shed, by the answers it gives: a macOS clone copies its file's attributes
// and its access list, which are kept apart there; flags are not shed, and such a clone goes.
TEST(SystemRules, AMacOSCloneShedsItsCopiedAttributesAndAccessList)
{
    const ExtrasAnswer none{0, 0};
    const ExtrasAnswer noList{0, ENOENT};
    struct Case {
        const char* what;
        ExtrasAnswers answers;
        bool possible;
        bool attributes;
        bool accessList;
    };
    const std::vector<Case> cases = {
        {"macOS: bare", {none, noList, none}, true, false, false},
        {"macOS: a quarantine mark", {{21, 0}, noList, none}, true, true, false},
        {"macOS: a mark and an access list", {{21, 0}, {1, 0}, none}, true, true, true},
        {"macOS: an access list alone", {none, {1, 0}, none}, true, false, true},
        {"macOS: hidden (UF_HIDDEN)", {{21, 0}, {1, 0}, {0x8000, 0}}, false, false, false},
        {"macOS: an access list that cannot be read",
         {none, {0, EACCES}, none},
         false,
         false,
         false},
        {"Linux: an access list, an attribute", {{24, 0}, none, none}, true, true, false},
    };
    for (const Case& c : cases) {
        const Shedding shedding = WhatToShed(c.answers);
        EXPECT_EQ(shedding.mPossible, c.possible) << c.what;
        EXPECT_EQ(shedding.mAttributes, c.attributes) << c.what;
        EXPECT_EQ(shedding.mAccessList, c.accessList) << c.what;
    }
}

namespace {

// The calls a flush is made of, each saying it was called and answering as the case says.
std::string gCalled;
int gFullAnswer = 0;
int FakeFullFlush(int)
{
    gCalled += "F_FULLFSYNC ";
    return gFullAnswer;
}
int FakeFlush(int)
{
    gCalled += "fsync ";
    return 0;
}
int FakeFlushFileSystem(int)
{
    gCalled += "syncfs ";
    return 0;
}
constexpr FlushCalls gFakes{FakeFullFlush, FakeFlush, FakeFlushFileSystem};

} // namespace

// On macOS a flush asks the drive to write out its cache (F_FULLFSYNC); a file system that does
// not do that gets fsync for a file, and fails the flush of the staged items, for which fsync
// would promise nothing. On Linux fsync and syncfs wait for the disk themselves.
TEST(SystemRules, OnMacOSAFlushIsAFullOneAndOnlyAFileFallsBackToFsync)
{
    struct Case {
        System system;
        int fullAnswer;
        int file;
        int fileSystem;
        const char* called;
    };
    const std::vector<Case> cases = {
        {System::MacOS, 0, 0, 0, "F_FULLFSYNC | F_FULLFSYNC "},
        {System::MacOS, ENOTSUP, 0, ENOTSUP, "F_FULLFSYNC fsync | F_FULLFSYNC "},
        {System::MacOS, ENOTTY, 0, ENOTTY, "F_FULLFSYNC fsync | F_FULLFSYNC "},
        {System::MacOS, EIO, EIO, EIO, "F_FULLFSYNC | F_FULLFSYNC "},
        {System::Linux, EIO, 0, 0, "fsync | syncfs "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.system == System::MacOS ? "macOS " : "Linux ") +
                     std::to_string(c.fullAnswer));
        gFullAnswer = c.fullAnswer;
        gCalled.clear();
        EXPECT_EQ(FlushToDisk(3, c.system, gFakes), c.file);
        gCalled += "| ";
        EXPECT_EQ(FlushFileSystem(3, c.system, gFakes), c.fileSystem);
        EXPECT_EQ(gCalled, c.called);
    }
    EXPECT_TRUE(FlushEachFile(System::MacOS)) << "F_FULLFSYNC waits for one file's data alone";
    EXPECT_FALSE(FlushEachFile(System::Linux));
}
