// The one walk by which every path a caller gives is opened, and the rule on which links it
// follows: the rule as a table over every fact it weighs, then walks on disk as root and as
// another user.
#include "Fs/Ownership.h"
#include "Fs/TrustedPath.h"

#include "FsSupport.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Zur::Vorn::Fs;
using namespace ZurTest;

namespace {

constexpr uid_t gRoot = 0;
constexpr uid_t gUser = 501;
constexpr uid_t gOther = 502;
constexpr gid_t gStaff = 20;
constexpr gid_t gAdmin = 80;
#if defined(__APPLE__)
constexpr LinkTrust gAdminFolder = LinkTrust::Follow;
#else
constexpr LinkTrust gAdminFolder = LinkTrust::OthersMayWrite;
#endif

} // namespace

TEST(TrustOfLink, FollowsOnlyALinkOfRootsOrTheUsersInAFolderNobodyElseMayChange)
{
    struct Case {
        const char* what;
        uid_t linkOwner;
        nlink_t links;
        uid_t folderOwner;
        gid_t folderGroup;
        mode_t folderMode;
        uid_t user;
        LinkTrust trust;
    };
    const std::vector<Case> cases = {
        {"root's link in root's folder", gRoot, 1, gRoot, 0, 0755, gRoot, LinkTrust::Follow},
        {"root's link in a folder of root's group", gRoot, 1, gRoot, 0, 0775, gRoot,
         LinkTrust::Follow},
        {"root's link in a folder of admin", gRoot, 1, gRoot, gAdmin, 0775, gRoot, gAdminFolder},
        {"root's link in a folder another group may write", gRoot, 1, gRoot, gStaff, 0775, gRoot,
         LinkTrust::OthersMayWrite},
        {"root's link in a folder anyone may write", gRoot, 1, gRoot, 0, 0777, gRoot,
         LinkTrust::OthersMayWrite},
        {"root's link in a sticky folder anyone may write", gRoot, 1, gRoot, 0, 01777, gRoot,
         LinkTrust::Follow},
        {"a second hard link to root's link in a sticky folder", gRoot, 2, gRoot, 0, 01777, gRoot,
         LinkTrust::OthersMayWrite},
        {"root's link moved into another user's folder", gRoot, 1, gOther, gStaff, 0755, gRoot,
         LinkTrust::OthersMayWrite},
        {"root's link in another user's sticky folder", gRoot, 1, gOther, gStaff, 01777, gRoot,
         LinkTrust::OthersMayWrite},
        {"another user's link in root's folder", gOther, 1, gRoot, 0, 0755, gRoot,
         LinkTrust::OtherOwner},
        {"another user's link in their own folder", gOther, 1, gOther, gStaff, 0755, gRoot,
         LinkTrust::OtherOwner},
        {"another user's link in a sticky folder", gOther, 1, gRoot, 0, 01777, gRoot,
         LinkTrust::OtherOwner},
        {"the user's link in the user's folder", gUser, 1, gUser, gStaff, 0755, gUser,
         LinkTrust::Follow},
        {"the user's link in the user's folder others may write", gUser, 1, gUser, gStaff, 0757,
         gUser, LinkTrust::OthersMayWrite},
        {"root's link in the user's folder, for the user", gRoot, 1, gUser, gStaff, 0700, gUser,
         LinkTrust::Follow},
        {"the user's link in root's sticky folder", gUser, 1, gRoot, 0, 01777, gUser,
         LinkTrust::Follow},
        {"the user's link in root's folder, for root", gUser, 1, gRoot, 0, 0755, gRoot,
         LinkTrust::OtherOwner},
    };
    for (const Case& c : cases) {
        struct stat link {};
        link.st_uid = c.linkOwner;
        link.st_nlink = c.links;
        link.st_mode = S_IFLNK | 0777;
        struct stat folder {};
        folder.st_uid = c.folderOwner;
        folder.st_gid = c.folderGroup;
        folder.st_mode = S_IFDIR | c.folderMode;
        EXPECT_EQ(TrustOfLink(link, folder, c.user), c.trust) << c.what;
    }
}

namespace {

struct HardLinkCase {
    const char* what;
    uid_t fileOwner;
    nlink_t links;
    uid_t folderOwner;
    gid_t folderGroup;
    mode_t folderMode;
    uid_t user;
    bool read;
};

const std::vector<HardLinkCase> gHardLinkCases = {
    {"root's file of one link in another user's folder", gRoot, 1, gOther, gStaff, 0755, gRoot,
     true},
    {"root's file linked into another user's folder", gRoot, 2, gOther, gStaff, 0755, gRoot, false},
    {"root's file linked into root's folder", gRoot, 2, gRoot, 0, 0755, gRoot, true},
    {"root's file linked into a folder of root's group", gRoot, 2, gRoot, 0, 0775, gRoot, true},
    {"root's file linked into a folder another group may write", gRoot, 2, gRoot, gStaff, 0775,
     gRoot, false},
    {"root's file linked into a sticky folder anyone may write", gRoot, 2, gRoot, 0, 01777, gRoot,
     false},
    {"another user's file linked into its own folder", gOther, 2, gOther, gStaff, 0755, gRoot,
     true},
    {"another user's file linked into its own folder that others may write", gOther, 2, gOther,
     gStaff, 0757, gRoot, false},
    {"another user's file linked into root's folder", gOther, 2, gRoot, 0, 0755, gRoot, true},
    {"a third user's file linked into another user's folder", gUser, 2, gOther, gStaff, 0755, gRoot,
     false},
    {"the user's file linked into another user's folder", gUser, 2, gOther, gStaff, 0755, gUser,
     false},
    {"another user's file linked into the user's folder", gOther, 2, gUser, gStaff, 0755, gUser,
     true},
};

} // namespace

// Who could have put a second hard link of a file where it stands: only its owner, root or the
// run's user may have, or the file is not read there.
TEST(MayReadHardLink, ReadsALinkedFileOnlyWhereNobodyButItsOwnerOrRootCouldHaveLinkedIt)
{
    TempDir dir;
    const int folder = open(dir.Path().c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(folder, 0);
    for (const HardLinkCase& c : gHardLinkCases) {
        struct stat file {};
        file.st_uid = c.fileOwner;
        file.st_nlink = c.links;
        file.st_mode = S_IFREG | 0600;
        struct stat place {};
        place.st_uid = c.folderOwner;
        place.st_gid = c.folderGroup;
        place.st_mode = S_IFDIR | c.folderMode;
        EXPECT_EQ(MayReadHardLink(file, folder, place, c.user), c.read) << c.what;
    }
    close(folder);
}

#if defined(__linux__)
// A folder whose mode says that only root's group may write it, while its access list lets
// another user.
TEST(MayReadHardLink, WeighsTheFoldersAccessList)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "an access list naming another user is set as root";
    TempDir dir;
    GrantWriteByAccessList(dir.Path(), NobodyUid());
    const int folder = open(dir.Path().c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(folder, 0);
    struct stat place {};
    ASSERT_EQ(fstat(folder, &place), 0);
    struct stat file {};
    file.st_nlink = 2;
    file.st_mode = S_IFREG | 0600;
    EXPECT_FALSE(MayReadHardLink(file, folder, place, gRoot)) << std::oct << place.st_mode;
    file.st_nlink = 1;
    EXPECT_TRUE(MayReadHardLink(file, folder, place, gRoot)) << "a file of one link is read";
    close(folder);
}
#endif

TEST(OwnershipOf, NobodyElseMayChangeWhatIsSafe)
{
    struct Case {
        uid_t owner;
        gid_t group;
        mode_t mode;
        uid_t user;
        Ownership ownership;
    };
    const std::vector<Case> cases = {
        {gRoot, 0, 0644, gRoot, Ownership::Safe},
        {gRoot, 0, 0664, gRoot, Ownership::Safe},
        {gRoot, gStaff, 0664, gRoot, Ownership::OthersMayWrite},
        {gRoot, gStaff, 0646, gRoot, Ownership::OthersMayWrite},
        {gUser, gStaff, 0644, gUser, Ownership::Safe},
        {gUser, gStaff, 0644, gRoot, Ownership::OtherOwner},
        {gOther, gStaff, 0400, gUser, Ownership::OtherOwner},
    };
    for (const Case& c : cases) {
        struct stat status {};
        status.st_uid = c.owner;
        status.st_gid = c.group;
        status.st_mode = S_IFREG | c.mode;
        EXPECT_EQ(OwnershipOf(status, c.user), c.ownership) << c.owner << " " << std::oct << c.mode;
    }
}

#if defined(__linux__)
// A file's mode may say that only root's group may write it while its access list lets another
// user: the list's mask, shown as the group bits, decides whether its entries count.
TEST(AccessListLetsOthersWrite, SeesWhatTheModeBitsHide)
{
    ZUR_SKIP_UNLESS_ROOT("access lists naming another user are set as root");
    TempDir dir;
    const fs::path file = dir.Path() / "file";
    WriteFile(file, "x");
    const auto lets = [&] {
        const int fd = open(file.c_str(), O_RDONLY);
        struct stat status {};
        fstat(fd, &status);
        const bool others = AccessListLetsOthersWrite(fd, status, 0);
        close(fd);
        return others;
    };
    EXPECT_FALSE(lets());
    GrantWriteByAccessList(file, NobodyUid());
    struct stat status {};
    ASSERT_EQ(stat(file.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777u, 0664u) << "the mask shows as the group bits";
    EXPECT_TRUE(lets());
    // A mask without write takes it from every entry.
    ASSERT_EQ(chmod(file.c_str(), 0644), 0);
    EXPECT_FALSE(lets());
    GrantWriteByAccessList(file, 0);
    EXPECT_FALSE(lets()) << "root's own entry is no other user's";
}
#endif

namespace {

// A folder `shared` of the given owner and mode, holding a file "target/file" of root's that a
// link "shared/link" leads to.
class TrustedWalk : public ::testing::Test {
protected:
    void SetUp() override
    {
        ZUR_SKIP_UNLESS_ROOT("the walk is tried as root and as nobody");
        fs::permissions(mDir.Path(), fs::perms(0755));
        fs::create_directories(mTarget);
        fs::permissions(mTarget, fs::perms(0755));
        WriteFile(mTarget / "file", "root's");
        fs::create_directories(mShared);
    }

    void Share(uid_t owner, mode_t mode) const
    {
        ASSERT_EQ(chown(mShared.c_str(), owner, owner == 0 ? 0 : NobodyGid()), 0);
        ASSERT_EQ(chmod(mShared.c_str(), mode), 0);
    }

    void Link(uid_t owner) const
    {
        ASSERT_EQ(symlink(mTarget.c_str(), (mShared / "link").c_str()), 0);
        ASSERT_EQ(lchown((mShared / "link").c_str(), owner, owner == 0 ? 0 : NobodyGid()), 0);
    }

    // What opening the path says: "opened" and what it read, or the walk's problem.
    static std::string Walk(const std::string& path, WalkPolicy policy = gWalkAsIs,
                            Wanted wanted = Wanted::Any)
    {
        const Opened file = OpenTrusted(path, wanted, policy);
        if (!file)
            return file.mProblem;
        char buffer[16] = {};
        const ssize_t got = read(file.mFd.Get(), buffer, sizeof buffer - 1);
        return "opened " + std::string(buffer, got > 0 ? std::size_t(got) : 0);
    }

    std::string Walk(uid_t user, const std::string& path) const
    {
        if (user == 0)
            return Walk(path);
        return AsUser(user, NobodyGid(), [path] { return Walk(path); });
    }

    TempDir mDir;
    fs::path mTarget = mDir.Path() / "target";
    fs::path mShared = mDir.Path() / "shared";
};

} // namespace

TEST_F(TrustedWalk, FollowsALinkOnlyWhereNobodyElseCouldHavePutIt)
{
    const uid_t nobody = NobodyUid();
    const std::string otherUsers =
        "link: a symbolic link of another user (uid " + std::to_string(nobody) + "), not followed";
    const std::string othersMayWrite =
        "link: a symbolic link in a folder another user may write, not followed";
    struct Case {
        const char* what;
        uid_t folderOwner;
        mode_t folderMode;
        uid_t linkOwner;
        bool hardLinked;
        uid_t user;
        std::string said;
    };
    const std::vector<Case> cases = {
        {"root's link in root's folder", 0, 0755, 0, false, 0, "opened root's"},
        {"root's link in a sticky shared folder", 0, 01777, 0, false, 0, "opened root's"},
        {"root's link hard-linked in a sticky shared folder", 0, 01777, 0, true, 0, othersMayWrite},
        {"root's link in a shared folder that is not sticky", 0, 0777, 0, false, 0, othersMayWrite},
        {"root's link in another user's folder", nobody, 0755, 0, false, 0, othersMayWrite},
        {"another user's link in root's sticky folder", 0, 01777, nobody, false, 0, otherUsers},
        {"another user's link in their own folder", nobody, 0755, nobody, false, 0, otherUsers},
        {"the user's own link in the user's folder", nobody, 0755, nobody, false, nobody,
         "opened root's"},
#if defined(__linux__)
        {"root's link in root's folder that an access list lets the other user write", 0, 0755, 0,
         false, 0, othersMayWrite},
#endif
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(mShared);
        fs::create_directories(mShared);
        if (c.hardLinked) {
            fs::create_directories(mDir.Path() / "links");
            fs::remove_all(mDir.Path() / "links" / "link");
            ASSERT_EQ(symlink(mTarget.c_str(), (mDir.Path() / "links" / "link").c_str()), 0);
            // A hard link to the link itself, as one may make where hard links are not protected.
            ASSERT_EQ(linkat(AT_FDCWD, (mDir.Path() / "links" / "link").c_str(), AT_FDCWD,
                             (mShared / "link").c_str(), 0),
                      0);
        } else {
            Link(c.linkOwner);
        }
        Share(c.folderOwner, c.folderMode);
        if (std::string(c.what).find("access list") != std::string::npos)
            GrantWriteByAccessList(mShared, nobody);
        // The link on the way, and the link as the last name.
        EXPECT_EQ(Walk(c.user, (mShared / "link" / "file").string()), c.said);
        EXPECT_EQ(Walk(c.user, (mShared / "link/").string()).rfind("opened", 0) == 0,
                  c.said.rfind("opened", 0) == 0);
    }
}

TEST_F(TrustedWalk, NamesTheFailedStepAndNeverFollowsALastLinkWhenAskedNot)
{
    Share(0, 0755);
    Link(0);
    // The words, and the errno that tells a link not followed (ELOOP) from a missing path.
    struct Case {
        std::string path;
        WalkPolicy policy;
        std::string said;
        int error;
    };
    const std::vector<Case> cases = {
        {(mShared / "link" / "file").string(), gWalkAsIs, "opened root's", 0},
        {(mShared / "link").string(), gNoLinkAtName, "link: a symbolic link, not followed", ELOOP},
        {(mShared / "missing" / "file").string(), gWalkAsIs, "No such file or directory", ENOENT},
        {(mTarget / "file" / "below").string(), gWalkAsIs, "Not a directory", ENOTDIR},
        // "." and empty names are passed over; ".." climbs from where the walk stands.
        {mShared.string() + "//./link/../target/./file", gWalkAsIs, "opened root's", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(Walk(c.path, c.policy), c.said);
        EXPECT_EQ(OpenTrusted(c.path, Wanted::Any, c.policy).mError, c.error);
    }
}

// The walk answers only with what the caller wants, and says what it opened: what it refuses
// for its kind is closed at once, and its status tells the caller what stood there.
TEST(TrustedPath, AnswersOnlyWithWhatIsWantedAndSaysWhatItOpened)
{
    TempDir dir;
    WriteFile(dir.Path() / "file", "bytes");
    fs::create_directories(dir.Path() / "folder");
    ASSERT_EQ(mkfifo((dir.Path() / "fifo").c_str(), 0600), 0);
    ASSERT_EQ(symlink("file", (dir.Path() / "fileLink").c_str()), 0);
    ASSERT_EQ(symlink("folder", (dir.Path() / "folderLink").c_str()), 0);
    struct Case {
        const char* name;
        Wanted wanted;
        std::string said; // empty when it opens
        int error;
        mode_t kind; // of mStatus; 0 for none
    };
    const std::vector<Case> cases = {
        {"file", Wanted::File, "", 0, S_IFREG},
        {"fileLink", Wanted::File, "", 0, S_IFREG},
        {"folder", Wanted::File, "is not a regular file", EINVAL, S_IFDIR},
        {"folder/", Wanted::File, "is not a regular file", EINVAL, S_IFDIR},
        {"folderLink", Wanted::File, "is not a regular file", EINVAL, S_IFDIR},
        {"fifo", Wanted::File, "is not a regular file", EINVAL, S_IFIFO},
        {"folder", Wanted::Folder, "", 0, S_IFDIR},
        {"folderLink", Wanted::Folder, "", 0, S_IFDIR},
        {"file", Wanted::Folder, "Not a directory", ENOTDIR, 0},
        {"fifo", Wanted::Folder, "Not a directory", ENOTDIR, 0},
        {"fifo", Wanted::Any, "", 0, S_IFIFO},
        {"folder", Wanted::Any, "", 0, S_IFDIR},
        {"missing", Wanted::Any, "No such file or directory", ENOENT, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " as " + std::to_string(int(c.wanted)));
        const Opened opened = OpenTrusted((dir.Path() / c.name).string(), c.wanted);
        EXPECT_EQ(bool(opened), c.said.empty());
        EXPECT_EQ(opened.mProblem, c.said);
        EXPECT_EQ(opened.mError, c.error);
        EXPECT_EQ(opened.mStatus.st_mode & S_IFMT, c.kind);
    }
    const Opened file = OpenTrusted((dir.Path() / "file").string(), Wanted::File);
    EXPECT_EQ(file.mStatus.st_size, 5);
}

// The walk from a folder already open, as a tree's links are followed: the same rule for the
// name itself and for every link on the way to where it leads, relative targets read from the
// folder the link stands in.
TEST_F(TrustedWalk, FromAnOpenFolderFollowsTheSameRule)
{
    const uid_t nobody = NobodyUid();
    Share(0, 0755);
    // The other user's folder, with its link to root's folder, and root's link through it.
    const fs::path theirs = mDir.Path() / "theirs";
    fs::create_directories(theirs);
    ASSERT_EQ(symlink(mTarget.c_str(), (theirs / "its").c_str()), 0);
    ASSERT_EQ(lchown((theirs / "its").c_str(), nobody, NobodyGid()), 0);
    ASSERT_EQ(chown(theirs.c_str(), nobody, NobodyGid()), 0);
    ASSERT_EQ(symlink("../theirs/its/file", (mShared / "via").c_str()), 0);
    ASSERT_EQ(symlink("../target/file", (mShared / "near").c_str()), 0);
    const std::string otherUsers =
        ": a symbolic link of another user (uid " + std::to_string(nobody) + "), not followed";
    struct Case {
        const char* what;
        uid_t linkOwner; // of "link", root's link to root's folder
        std::string name;
        std::string said;
    };
    const std::vector<Case> cases = {
        {"root's link on the way, in root's folder", 0, "link/file", "opened root's"},
        {"root's link as the name, its relative target read from the link's folder", 0, "near",
         "opened root's"},
        {"another user's link on the way", nobody, "link/file", "link" + otherUsers},
        {"root's link whose target passes through another user's link", 0, "via",
         "its" + otherUsers},
        {"an absolute name, walked from /", nobody, (mShared / "link" / "file").string(),
         "link" + otherUsers},
    };
    const int shared = open(mShared.c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(shared, 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove(mShared / "link");
        Link(c.linkOwner);
        const Opened file = OpenTrustedAt(shared, c.name, Wanted::Any);
        std::string said = file.mProblem;
        if (file) {
            EXPECT_EQ(file.mError, 0);
            EXPECT_EQ(said, "");
            char buffer[16] = {};
            const ssize_t got = read(file.mFd.Get(), buffer, sizeof buffer - 1);
            said = "opened " + std::string(buffer, got > 0 ? std::size_t(got) : 0);
        } else {
            // A link the walk would not follow reads as ELOOP, which callers tell from a missing
            // path.
            EXPECT_EQ(file.mError, ELOOP);
        }
        EXPECT_EQ(said, c.said);
        // The caller's folder is still its own, open.
        struct stat status {};
        EXPECT_EQ(fstat(shared, &status), 0);
    }
    close(shared);
}
