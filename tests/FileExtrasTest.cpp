// What a file carries beyond its bytes decides whether it may stand in for a new file: the
// answers of both systems, and a clone's copies of attributes shed through its descriptor.
#include "Fs/FileExtras.h"

#include "FsSupport.h"

#include <gtest/gtest.h>

#include <cerrno>

#include <fcntl.h>
#include <unistd.h>
#if defined(__linux__)
#include <linux/fs.h>
#endif

using namespace Zur::Vorn::Fs;
using namespace ZurTest;

TEST(FileExtrasTest, WhatTheAnswersOfEachSystemComeTo)
{
    const ExtrasAnswer none{0, 0};
    struct Case {
        const char* what;
        ExtrasAnswers answers;
        Extras extras;
    };
    const std::vector<Case> cases = {
        {"nothing on either system", {none, none, none}, Extras::None},
        {"Linux: a user attribute, user.quarantine", {{16, 0}, none, none}, Extras::Attributes},
        {"Linux: an access list, system.posix_acl_access",
         {{24, 0}, none, none},
         Extras::Attributes},
        {"Linux: a file system without flags", {none, none, {0, ENOTTY}}, Extras::None},
        {"Linux: the no-dump flag", {none, none, {0x40, 0}}, Extras::Lasting},
        {"Linux: the immutable flag beside an attribute",
         {{16, 0}, none, {0x10, 0}},
         Extras::Lasting},
        {"macOS: a quarantine mark, com.apple.quarantine",
         {{21, 0}, {0, ENOENT}, none},
         Extras::Attributes},
        {"macOS: no access list", {none, {0, ENOENT}, none}, Extras::None},
        {"macOS: an access list with an entry", {none, {1, 0}, none}, Extras::Attributes},
        {"macOS: an access list without entries", {none, {0, 0}, none}, Extras::None},
        {"macOS: hidden (UF_HIDDEN)", {none, {0, ENOENT}, {0x8000, 0}}, Extras::Lasting},
        {"a file system without attributes", {{0, ENOTSUP}, {0, ENOTSUP}, none}, Extras::None},
        {"attributes that cannot be listed", {{0, EIO}, none, none}, Extras::Lasting},
        {"an access list that cannot be read", {none, {0, EACCES}, none}, Extras::Lasting},
        {"flags that cannot be read", {none, none, {0, EIO}}, Extras::Lasting},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ExtrasOf(c.answers), c.extras) << c.what;
}

#if defined(__linux__)
// What a clone copied is removed from it through its descriptor, and checked gone; flags are not
// shed, so a file with them never counts as bare.
TEST(FileExtrasTest, AttributesAndAccessListsAreShedAndFlagsAreNot)
{
    TempDir dir;
    const fs::path file = dir.Path() / "file";
    WriteFile(file, "bytes");
    const int plain = open(file.c_str(), O_RDONLY);
    ASSERT_GE(plain, 0);
    EXPECT_EQ(ExtrasOf(AskExtras(plain)), Extras::None);
    EXPECT_TRUE(ShedAttributes(plain));
    if (!SetAttribute(file, "user.quarantine", "x"))
        GTEST_SKIP() << "the temporary folder's file system keeps no user attributes";
    ASSERT_TRUE(SetAttribute(file, "user.other", "y"));
    GrantByAccessList(file, NobodyUid(), 4);
    EXPECT_EQ(ExtrasOf(AskExtras(plain)), Extras::Attributes);
    EXPECT_TRUE(ShedAttributes(plain));
    EXPECT_EQ(AttributeNames(file), "");
    EXPECT_EQ(ExtrasOf(AskExtras(plain)), Extras::None);
    const bool flagged = SetFileFlags(file, FS_NODUMP_FL);
    if (flagged) {
        EXPECT_EQ(ExtrasOf(AskExtras(plain)), Extras::Lasting);
        EXPECT_FALSE(ShedAttributes(plain));
        EXPECT_EQ(FileFlags(file), unsigned(FS_NODUMP_FL)) << "flags stay as they are";
    }
    close(plain);
    if (!flagged)
        GTEST_SKIP() << "the temporary folder's file system keeps no file flags";
}
#endif
