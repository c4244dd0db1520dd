#pragma once

#include <boost/filesystem.hpp>

#include <sys/types.h>
#include <unistd.h>

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace ZurTest {

namespace fs = boost::filesystem;

// A fresh directory below the system's temporary folder, removed with everything in it.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const fs::path& Path() const { return mPath; }
    // The directory's path as a string with a final "/", ready to be used as a prefix.
    std::string Prefix() const { return mPath.string() + "/"; }

private:
    fs::path mPath;
};

// Removes the tree at path as root could, where a test left folders that their owner may not
// write: each folder is given its owner's every permission first.
void RemoveEvenLocked(const fs::path& path);

std::string ReadFile(const fs::path& path);
void WriteFile(const fs::path& path, const std::string& bytes);

// Every file and directory below root, by relative path: files map to their bytes,
// directories to "<dir>".
std::map<std::string, std::string> Tree(const fs::path& root);

// Bytes that do not repeat in short cycles, for entries of any size.
std::string PatternBytes(std::size_t size, unsigned seed = 1);

} // namespace ZurTest

namespace ZurTest {

struct ProgramResult {
    int mStatus = -1; // the exit status, or 128 + the signal that ended the program
    std::string mStdout;
    std::string mStderr;
};

struct ProgramOptions {
    std::string mWorkingDirectory;
    // A file size limit for the program, with SIGXFSZ ignored so a write beyond it just fails.
    long long mFileSizeLimit = -1;
    // An address-space limit for the program, to make it run out of memory.
    long long mAddressSpaceLimit = -1;
    // Run as this user and group (needs root), to meet permission checks.
    std::optional<uid_t> mUid = std::nullopt;
    std::optional<gid_t> mGid = std::nullopt;
    // Seconds after which the program is ended by SIGALRM, so that a program that blocks shows
    // as a status of 128 + SIGALRM rather than a test that hangs; 0 for no limit.
    unsigned mTimeLimit = 0;
    // "NAME=value" entries the program gets on top of the test's own environment, each
    // replacing a variable of that name.
    std::vector<std::string> mEnvironment = {};
    // The umask the program starts with, as its caller's may be; the test's own otherwise.
    std::optional<mode_t> mUmask = std::nullopt;
};

ProgramResult RunProgram(const std::string& program, const std::vector<std::string>& arguments,
                         const ProgramOptions& options = {});
// Runs the built zurpak.
ProgramResult Zurpak(const std::vector<std::string>& arguments, const ProgramOptions& options = {});

// Runs `work` in a child process as nobody, over and over, until StopRacer (or, at the latest,
// after two minutes): another user acting while root runs a tool.
pid_t StartRacer(const std::function<void()>& work);
void StopRacer(pid_t racer);

// Runs `work` in a child process as the given user (needs root) and returns what it returned:
// a call of the library made by another user than root, to meet the checks that root passes.
std::string AsUser(uid_t uid, gid_t gid, const std::function<std::string()>& work);

// Gives `user` the permissions (4 read, 6 read and write) on the file or folder through an
// access control list (Linux only). A folder's default list is the one everything made in it
// inherits, as the owner of a folder can set it.
enum class AccessListKind { Access, Default };
void GrantByAccessList(const fs::path& path, uid_t user, unsigned permissions,
                       AccessListKind kind = AccessListKind::Access);
void GrantWriteByAccessList(const fs::path& path, uid_t user,
                            AccessListKind kind = AccessListKind::Access);

// Makes `folder` what a killed run of zurinstall leaves: private to this user and carrying the
// mark every staging folder gets when it is made (root's "trusted." attribute, else a "user."
// one), so that a later run takes it for a leftover of its own.
void MarkAsStaging(const fs::path& folder);

// Gives the file an extended attribute, as a user's tools do (setfattr; on macOS, a download's
// quarantine mark): false when its file system keeps none. The names of a file's attributes,
// each ended by a zero byte. Linux only.
bool SetAttribute(const fs::path& path, const std::string& name, const std::string& value);
std::string AttributeNames(const fs::path& path);
// Sets a file's flags (chattr; FS_IOC_SETFLAGS): false when its file system keeps none. A
// file's flags that a user or the administrator sets (FS_FL_USER_VISIBLE). Linux only.
bool SetFileFlags(const fs::path& path, unsigned flags);
unsigned FileFlags(const fs::path& path);

// A file system of the given kind ("ext4", "xfs": made by /usr/sbin/mkfs.KIND) in an image of
// `bytes` beside `folder`, on a loop device, mounted over the folder; needs root, Linux only.
// Remount brings it back on another loop device, as a restart may bring a disk back under
// another device number. Each step that fails throws, saying which.
class LoopDisk {
public:
    LoopDisk(const fs::path& folder, const std::string& kind = "ext4",
             std::uintmax_t bytes = 64 << 20);
    ~LoopDisk();
    LoopDisk(const LoopDisk&) = delete;
    LoopDisk& operator=(const LoopDisk&) = delete;

    void Remount();

private:
    void Attach();

    fs::path mFolder;
    fs::path mImage;
    std::string mKind;
    // The devices stay attached once unmounted, so the next one has another number.
    std::vector<std::string> mDevices;
};

// The user id of "nobody", for tests that must meet permission checks.
uid_t NobodyUid();
gid_t NobodyGid();

} // namespace ZurTest

// Defined where this build runs under a sanitizer: GCC says so by its macros, clang by its
// features.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define ZUR_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define ZUR_SANITIZED 1
#endif
#endif

// Skips the test, saying what it needs root for, when it does not run as root: a user's own run
// of the tests passes (CI runs them both ways), and a test never fails or passes for want of it.
#define ZUR_SKIP_UNLESS_ROOT(why)                                                                  \
    if (geteuid() == 0) {                                                                          \
    } else                                                                                         \
        GTEST_SKIP() << "needs root (sudo): " << why
