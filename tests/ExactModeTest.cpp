// What a tool makes in another user's folder inherits that folder's default access list; once
// given its exact mode, it carries none, and neither does what is made in it afterwards.
#include "Fs/Descriptor.h"
#include "Fs/ExactMode.h"

#include "FsSupport.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#if defined(__linux__)
#include <sys/xattr.h>
#endif

using namespace Zur::Vorn::Fs;
using namespace ZurTest;

namespace {

#if defined(__linux__)
// A size of 0 asks only for the attribute's length, so no buffer is needed. Any failure, a missing
// path included, reads as no list.
bool HasList(const fs::path& path, const char* list)
{
    return getxattr(path.c_str(), list, nullptr, 0) >= 0;
}

bool HasAnyList(const fs::path& path)
{
    return HasList(path, "system.posix_acl_access") || HasList(path, "system.posix_acl_default");
}
#endif

// The mask drops the file type and keeps the permission, setuid, setgid and sticky bits.
mode_t ModeOf(const fs::path& path)
{
    struct stat status {};
    EXPECT_EQ(lstat(path.c_str(), &status), 0) << path;
    return status.st_mode & 07777;
}

} // namespace

TEST(ExactMode, WhatIsMadeInAFolderWithADefaultListKeepsNoneOfIt)
{
#if defined(__linux__)
    const TempDir dir;
    const fs::path shared = dir.Path() / "shared";
    fs::create_directories(shared);
    // The list must be in place before anything is made below, because inheritance happens only at
    // creation.
    GrantWriteByAccessList(shared, NobodyUid(), AccessListKind::Default);
    const fs::path folder = shared / "made";
    const fs::path file = shared / "file";
    ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
    const Descriptor made(open(folder.c_str(), O_RDONLY | O_DIRECTORY));
    const Descriptor written(open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644));
    ASSERT_TRUE(made && written);
    // Without this check the later ones would pass on a file system that inherited nothing,
    // proving nothing about SetExactMode.
    ASSERT_TRUE(HasList(folder, "system.posix_acl_access") &&
                HasList(folder, "system.posix_acl_default"))
        << "the folder did not inherit the list: nothing to show here";

    EXPECT_EQ(SetExactMode(made.Get(), 0700), 0);
    EXPECT_EQ(SetExactMode(written.Get(), 0644), 0);
    EXPECT_FALSE(HasAnyList(folder));
    EXPECT_FALSE(HasAnyList(file));
    // The list's mask, which granted the other user write, is not left in the group bits.
    EXPECT_EQ(ModeOf(folder), 0700u);
    EXPECT_EQ(ModeOf(file), 0644u);
    // Made only after the folder got its exact mode: a default list still on the folder would be
    // passed on to this file.
    const fs::path inside = folder / "inside";
    const Descriptor later(open(inside.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644));
    ASSERT_TRUE(later);
    EXPECT_FALSE(HasAnyList(inside));
    // Only the write bits of group and others are checked, since the umask may take further bits
    // from 0644.
    EXPECT_EQ(ModeOf(inside) & 0022, 0u);
#else
    GTEST_SKIP() << "access lists are set by these tests on Linux only";
#endif
}

TEST(ExactMode, AFileWithoutAListGetsItsModeAndAClosedOneAnErrno)
{
    const TempDir dir;
    const fs::path file = dir.Path() / "file";
    WriteFile(file, "x");
    // Opened for reading only: changing the mode takes ownership of the file, not a writable
    // descriptor.
    const Descriptor opened(open(file.c_str(), O_RDONLY));
    ASSERT_TRUE(opened);
    EXPECT_EQ(SetExactMode(opened.Get(), 0600), 0);
    EXPECT_EQ(ModeOf(file), 0600u);
    // No descriptor has the number -1, so the error comes back as the return value.
    EXPECT_EQ(SetExactMode(-1, 0600), EBADF);
}
