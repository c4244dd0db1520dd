/*
 * Gives the tests their file helpers, their child processes and their Linux-specific file state.
 * Programs run through RunProgram, which forks, lets RunChild set up the child and reads the
 * output back from files in a TempDir. StartRacer and AsUser instead run a callback in a forked
 * child under another user and talk to the parent over a pipe. Failures in the helpers mostly
 * surface as std::runtime_error, while a forked child reports its own by exit status. LoopDisk
 * builds on RunProgram to make, attach and detach a disk image, and its destructor undoes the
 * mount before it detaches the devices.
 */
#include "FsSupport.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <sys/stat.h>
#if defined(__linux__)
#include <sys/mount.h>
#endif

namespace ZurTest {

TempDir::TempDir()
{
    // mkdtemp writes the unique name over the six X's in place, so the pattern has to be a
    // writable string, and mPath is taken from it only afterwards.
    std::string pattern = (fs::temp_directory_path() / "zurtest-XXXXXX").string();
    if (!::mkdtemp(pattern.data()))
        throw std::runtime_error("mkdtemp failed");
    mPath = pattern;
}

TempDir::~TempDir()
{
    RemoveEvenLocked(mPath);
}

void RemoveEvenLocked(const fs::path& path)
{
    // Errors are dropped because the TempDir destructor calls this: what cannot be removed stays
    // behind, and a path that does not exist is no error.
    boost::system::error_code ignored;
    struct stat status {};
    // lstat does not follow links, so a link to a folder skips this branch and only the link
    // itself is removed, never what it points to.
    if (lstat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode)) {
        // Listing a folder needs read permission, and removing its entries needs write and search,
        // so this comes before both. A folder of mode 0555 becomes 0755.
        chmod(path.c_str(), (status.st_mode & 07777) | S_IRWXU);
        // Each folder listed in full and closed before its folders: a deep chain takes no
        // descriptor per level.
        std::vector<fs::path> names;
        for (fs::directory_iterator it(path, ignored), end; it != end; it.increment(ignored))
            names.push_back(it->path());
        for (const fs::path& name : names)
            RemoveEvenLocked(name);
    }
    fs::remove(path, ignored);
}

std::string ReadFile(const fs::path& path)
{
    // A file that cannot be opened reads as an empty string, so a caller cannot tell a missing
    // file from an empty one by this result.
    std::ifstream in(path.string(), std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

void WriteFile(const fs::path& path, const std::string& bytes)
{
    // An existing file is truncated rather than replaced, so it keeps its inode and its mode. A
    // failed open leaves the stream in a failed state, which the one check after the write reports
    // too.
    std::ofstream out(path.string(), std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), std::streamsize(bytes.size()));
    if (!out)
        throw std::runtime_error("cannot write " + path.string());
}

std::map<std::string, std::string> Tree(const fs::path& root)
{
    std::map<std::string, std::string> tree;
    // A missing root gives an empty map, the same as an empty folder does.
    if (!fs::exists(root))
        return tree;
    // Folder by folder, each listed in full and closed before the next is opened: a deep chain
    // takes no descriptor per level.
    std::vector<fs::path> folders = {root};
    while (!folders.empty()) {
        const fs::path folder = folders.back();
        folders.pop_back();
        for (fs::directory_iterator it(folder), end; it != end; ++it) {
            // Cuts the root and the slash after it: with root "/tmp/x", the entry "/tmp/x/a/b"
            // loses 7 characters and becomes "a/b". The root must therefore be passed without a
            // final slash.
            const std::string relative = it->path().string().substr(root.string().size() + 1);
            // Tested before is_directory, whose status follows links: a link to a folder would
            // otherwise be walked into, perhaps out of the tree or round in a circle. Dangling
            // links are listed here as well.
            if (fs::is_symlink(it->symlink_status())) {
                tree[relative] = "<link>";
            } else if (fs::is_directory(it->status())) {
                tree[relative] = "<dir>";
                folders.push_back(it->path());
            } else {
                tree[relative] = ReadFile(it->path());
            }
        }
    }
    return tree;
}

std::string PatternBytes(std::size_t size, unsigned seed)
{
    std::string bytes(size, '\0');
    // Unsigned arithmetic wraps at 32 bits by design, so the same size and seed give the same
    // bytes on every run.
    std::uint32_t state = seed * 2654435761u + 1;
    for (auto& byte : bytes) {
        state = state * 1664525u + 1013904223u;
        // The top byte is used because the low bits of such a generator repeat quickly, the lowest
        // byte every 256 steps. With seed 0 the state starts at 1, becomes 1015568748, and the
        // first byte is 60.
        byte = char(state >> 24);
    }
    return bytes;
}

} // namespace ZurTest

#include <fcntl.h>
#if defined(__linux__)
#include <linux/fs.h>
#include <sys/ioctl.h>
#endif
#if defined(__linux__) || __has_include(<sys/xattr.h>)
#include <sys/xattr.h>
#endif
#include <grp.h>
#include <pwd.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

// Not every libc declares it.
extern char** environ;

namespace ZurTest {

namespace {

// The caller's environment with each of the extra variables in place of one of the same name.
std::vector<std::string> ChildEnvironment(const std::vector<std::string>& extras)
{
    std::vector<std::string> environment;
    for (char** entry = environ; *entry; ++entry) {
        const std::string variable = *entry;
        const std::string name = variable.substr(0, variable.find('='));
        bool replaced = false;
        // The "=" is part of the comparison so that only whole names match: the extra "HOME=/x"
        // replaces "HOME=/root" but leaves "HOMEDIR=/y" alone.
        for (const std::string& extra : extras)
            replaced = replaced || extra.compare(0, name.size() + 1, name + "=") == 0;
        if (!replaced)
            environment.push_back(variable);
    }
    environment.insert(environment.end(), extras.begin(), extras.end());
    return environment;
}

// The null-terminated array execve takes, pointing into strings that outlive it.
std::vector<char*> NullTerminated(const std::vector<std::string>& strings)
{
    std::vector<char*> pointers;
    // Must iterate by reference, since pointers into copies would dangle. The vector passed in
    // must not change or go away while the result is in use. The cast only meets execve's
    // signature, which does not write to the strings.
    for (const auto& string : strings)
        pointers.push_back(const_cast<char*>(string.c_str()));
    pointers.push_back(nullptr);
    return pointers;
}

// The forked child: its standard streams, folder, limits and user, then the program. It only
// calls what is safe after a fork in a process with threads.
[[noreturn]] void RunChild(const char* executable, char* const* argv, char* const* envp,
                           const char* outPath, const char* errPath, const ProgramOptions& options)
{
    // The capture files are opened first, while the process still has the caller's user, umask and
    // limits: another user could not create them in the caller's folder.
    const int out = ::open(outPath, O_WRONLY | O_CREAT | O_TRUNC, 0666);
    const int err = ::open(errPath, O_WRONLY | O_CREAT | O_TRUNC, 0666);
    const int in = ::open("/dev/null", O_RDONLY);
    // Status 126 stands for a failed step of this setup, as 127 below does for a program that
    // could not be started.
    if (out < 0 || err < 0 || in < 0 || dup2(out, 1) < 0 || dup2(err, 2) < 0 || dup2(in, 0) < 0)
        _exit(126);
    // A relative program path is looked up from this new folder, because execve runs after the
    // change.
    if (!options.mWorkingDirectory.empty() && chdir(options.mWorkingDirectory.c_str()) != 0)
        _exit(126);
    if (options.mUmask)
        umask(*options.mUmask);
    // Zero is a real limit and only a negative value means none. The limit also covers the
    // captured stdout and stderr, which are regular files.
    if (options.mFileSizeLimit >= 0) {
        // An ignored signal stays ignored across exec, so this setting reaches the program.
        signal(SIGXFSZ, SIG_IGN);
        rlimit limit{rlim_t(options.mFileSizeLimit), rlim_t(options.mFileSizeLimit)};
        if (setrlimit(RLIMIT_FSIZE, &limit) != 0)
            _exit(126);
    }
    if (options.mAddressSpaceLimit >= 0) {
        rlimit limit{rlim_t(options.mAddressSpaceLimit), rlim_t(options.mAddressSpaceLimit)};
        if (setrlimit(RLIMIT_AS, &limit) != 0)
            _exit(126);
    }
    // Groups go before the user, because after setuid the process may no longer change them. With
    // mUid alone, the program keeps the caller's groups.
    if (options.mGid && (setgroups(0, nullptr) != 0 || setgid(*options.mGid) != 0))
        _exit(126);
    if (options.mUid && setuid(*options.mUid) != 0)
        _exit(126);
    // A pending alarm survives exec.
    if (options.mTimeLimit > 0)
        alarm(options.mTimeLimit);
    // Returns only on failure. _exit then skips the exit handlers and stream buffers copied from
    // the test process, which would otherwise run or be written twice.
    execve(executable, argv, envp);
    _exit(127);
}

} // namespace

ProgramResult RunProgram(const std::string& program, const std::vector<std::string>& arguments,
                         const ProgramOptions& options)
{
    // Holds the output files, and the program's copy if there is one, until the results are read;
    // it is removed on return.
    TempDir capture;
    // Another user may not reach the build tree (it often lies below a private home folder),
    // so that user runs a copy of the program.
    std::string executable = program;
    if (options.mUid) {
        // mkdtemp makes the folder for its owner alone, so the other user could not reach the copy
        // without this.
        fs::permissions(capture.Path(), fs::perms(0755));
        executable = (capture.Path() / fs::path(program).filename()).string();
        fs::copy_file(program, executable);
        fs::permissions(executable, fs::perms(0755));
    }
    const std::string outPath = (capture.Path() / "stdout").string();
    const std::string errPath = (capture.Path() / "stderr").string();
    std::vector<std::string> commandLine{executable};
    commandLine.insert(commandLine.end(), arguments.begin(), arguments.end());
    // argv points into commandLine, and envp below into environment, so neither may change before
    // the fork.
    std::vector<char*> argv = NullTerminated(commandLine);
    // Made before the fork: the child of a test with threads only calls what is safe there.
    const std::vector<std::string> environment = ChildEnvironment(options.mEnvironment);
    std::vector<char*> envp = NullTerminated(environment);

    const pid_t child = fork();
    if (child < 0)
        throw std::runtime_error("fork failed");
    if (child == 0)
        RunChild(executable.c_str(), argv.data(), envp.data(), outPath.c_str(), errPath.c_str(),
                 options);
    int status = 0;
    while (waitpid(child, &status, 0) < 0) {
    }
    ProgramResult result;
    // A program that exits with 10 gives 10, and one ended by SIGALRM, signal 14, gives 142.
    result.mStatus = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    // Output goes through files rather than pipes, so a program may write any amount while the
    // parent only waits, and the files are complete once it has ended.
    result.mStdout = ReadFile(outPath);
    result.mStderr = ReadFile(errPath);
    return result;
}

ProgramResult Zurpak(const std::vector<std::string>& arguments, const ProgramOptions& options)
{
    return RunProgram(ZURPAK_PATH, arguments, options);
}

pid_t StartRacer(const std::function<void()>& work)
{
    int ready[2];
    if (pipe(ready) != 0)
        throw std::runtime_error("pipe failed");
    const pid_t child = fork();
    if (child < 0)
        throw std::runtime_error("fork failed");
    if (child != 0) {
        // The race starts only once the racer is at work.
        close(ready[1]);
        char byte = 0;
        while (read(ready[0], &byte, 1) < 0 && errno == EINTR) {
        }
        close(ready[0]);
        return child;
    }
    // Set in the child because fork does not pass on a pending alarm. It ends the endless loop
    // below even if the test dies before StopRacer.
    alarm(120);
    close(ready[0]);
    if (setgroups(0, nullptr) != 0 || setgid(NobodyGid()) != 0 || setuid(NobodyUid()) != 0)
        _exit(126);
    // One full pass comes before the byte, so the parent goes on only after the work has been done
    // once.
    work();
    if (write(ready[1], "r", 1) != 1)
        _exit(126);
    close(ready[1]);
    for (;;)
        work();
}

void StopRacer(pid_t racer)
{
    // The racer never returns by itself. Waiting after the kill reaps it and makes sure that no
    // more of its work happens once this returns.
    kill(racer, SIGKILL);
    waitpid(racer, nullptr, 0);
}

// Kept as uid_t and gid_t: on macOS nobody's ids are -2, that is 4294967294.
std::string AsUser(uid_t uid, gid_t gid, const std::function<std::string()>& work)
{
    int channel[2];
    if (pipe(channel) != 0)
        throw std::runtime_error("pipe failed");
    const pid_t child = fork();
    if (child < 0)
        throw std::runtime_error("fork failed");
    if (child == 0) {
        close(channel[0]);
        if (setgroups(0, nullptr) != 0 || setgid(gid) != 0 || setuid(uid) != 0)
            _exit(126);
        const std::string said = work();
        const bool written = write(channel[1], said.data(), said.size()) == ssize_t(said.size());
        _exit(written ? 0 : 126);
    }
    // The read loop ends only when every write end is closed, the parent's own included.
    close(channel[1]);
    std::string said;
    char buffer[4096];
    // Reads to the end before waiting: a child with more to say than the pipe holds would block in
    // write while the parent blocked in waitpid.
    for (ssize_t got; (got = read(channel[0], buffer, sizeof buffer)) > 0;)
        said.append(buffer, std::size_t(got));
    close(channel[0]);
    int status = 0;
    waitpid(child, &status, 0);
    // Covers a failed change of user, an incomplete write and a child ended by a signal, so a
    // partial answer is never returned as a result.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        throw std::runtime_error("the child as uid " + std::to_string(uid) + " failed");
    return said;
}

void MarkAsStaging(const fs::path& folder)
{
    fs::permissions(folder, fs::perms(0700));
#if defined(__linux__)
    // Setting a "trusted." attribute takes privileges that an ordinary user lacks, hence the
    // second name.
    const char* name = geteuid() == 0 ? "trusted.zurinstall.staging" : "user.zurinstall.staging";
    if (setxattr(folder.c_str(), name, "1", 1, 0) != 0)
#elif __has_include(<sys/xattr.h>)
    if (setxattr(folder.c_str(), "zurinstall.staging", "1", 1, 0, 0) != 0)
#else
    if ((errno = ENOTSUP))
#endif
        throw std::runtime_error("cannot mark " + folder.string() + ": " + std::strerror(errno));
}

void GrantByAccessList(const fs::path& path, uid_t user, unsigned permissions, AccessListKind kind)
{
#if defined(__linux__)
    // The kernel's form: a version, then entries of a tag, permissions and an id, tags in order.
    struct Entry {
        std::uint16_t mTag, mPermissions;
        std::uint32_t mId;
    };
    const std::uint32_t version = 2, none = 0xffffffffu;
    const auto granted = std::uint16_t(permissions);
    // The owner keeps the right to enter a folder, which a user who is not root needs.
    const std::uint16_t owner = fs::is_directory(path) ? 7 : 6;
    // Only the second entry names an id, the user's. With permissions 6 the fourth entry gets 6 |
    // 4 = 6.
    const Entry entries[] = {{0x01, owner, none},
                             {0x02, granted, std::uint32_t(user)},
                             {0x04, 4, none},
                             {0x10, std::uint16_t(granted | 4), none},
                             {0x20, 4, none}};
    std::string list(reinterpret_cast<const char*>(&version), sizeof version);
    list.append(reinterpret_cast<const char*>(entries), sizeof entries);
    const char* name =
        kind == AccessListKind::Access ? "system.posix_acl_access" : "system.posix_acl_default";
    if (setxattr(path.c_str(), name, list.data(), list.size(), 0) != 0)
        throw std::runtime_error("cannot set an access list on " + path.string() + ": " +
                                 std::strerror(errno));
#else
    (void)path;
    (void)user;
    (void)permissions;
    (void)kind;
    throw std::runtime_error("access lists are set on Linux only");
#endif
}

void GrantWriteByAccessList(const fs::path& path, uid_t user, AccessListKind kind)
{
    GrantByAccessList(path, user, 6, kind);
}

bool SetAttribute(const fs::path& path, const std::string& name, const std::string& value)
{
#if defined(__linux__)
    if (setxattr(path.c_str(), name.c_str(), value.data(), value.size(), 0) == 0)
        return true;
    // Only a file system without such attributes gives false; other errors, such as a missing
    // file, throw.
    if (errno == ENOTSUP)
        return false;
    throw std::runtime_error("cannot set " + name + " on " + path.string() + ": " +
                             std::strerror(errno));
#else
    (void)path;
    (void)name;
    (void)value;
    throw std::runtime_error("extended attributes are set on Linux only");
#endif
}

std::string AttributeNames(const fs::path& path)
{
#if defined(__linux__)
    char names[4096];
    const ssize_t length = listxattr(path.c_str(), names, sizeof names);
    if (length < 0 && errno != ENOTSUP)
        throw std::runtime_error("cannot list the attributes of " + path.string() + ": " +
                                 std::strerror(errno));
    // Built from the length, because the names are separated by zero bytes that would end a plain
    // C string early. A file system without attributes gives an empty string, as a file without
    // any does.
    return std::string(names, std::size_t(length < 0 ? 0 : length));
#else
    (void)path;
    throw std::runtime_error("extended attributes are listed on Linux only");
#endif
}

bool SetFileFlags(const fs::path& path, unsigned flags)
{
#if defined(__linux__)
    // O_NONBLOCK keeps a FIFO from blocking the open, and O_NOFOLLOW makes a link fail rather than
    // reach its target.
    const int file = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    // The file system's own flags (how it lays the file out) stay as they are.
    int value = 0;
    // Reads, changes and writes back in one chain that stops at the first failure. The new flags
    // replace all the user-visible ones, so passing 0 clears them.
    const bool set = file >= 0 && ioctl(file, FS_IOC_GETFLAGS, &value) == 0 &&
                     (value = int((unsigned(value) & ~unsigned(FS_FL_USER_VISIBLE)) | flags),
                      ioctl(file, FS_IOC_SETFLAGS, &value) == 0);
    // Saved at once because close may overwrite errno.
    const int error = errno;
    if (file >= 0)
        close(file);
    if (set || error == ENOTTY || error == ENOTSUP)
        return set;
    throw std::runtime_error("cannot set the flags of " + path.string() + ": " +
                             std::strerror(error));
#else
    (void)path;
    (void)flags;
    throw std::runtime_error("file flags are set on Linux only");
#endif
}

unsigned FileFlags(const fs::path& path)
{
#if defined(__linux__)
    const int file = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    int value = 0;
    const bool got = file >= 0 && ioctl(file, FS_IOC_GETFLAGS, &value) == 0;
    if (file >= 0)
        close(file);
    // A file that cannot be opened or has no flags support also gives 0, just like one with no
    // flag set.
    return got ? unsigned(value) & FS_FL_USER_VISIBLE : 0;
#else
    (void)path;
    throw std::runtime_error("file flags are read on Linux only");
#endif
}

uid_t NobodyUid()
{
    const passwd* entry = getpwnam("nobody");
    if (!entry)
        throw std::runtime_error("there is no user nobody");
    return entry->pw_uid;
}

// Debian calls nobody's group nogroup; macOS calls it nobody.
LoopDisk::LoopDisk(const fs::path& folder, const std::string& kind, std::uintmax_t bytes)
    : mFolder(folder), mImage(folder.string() + ".img"), mKind(kind)
{
    // resize_file needs an existing file. Growing the empty one leaves a sparse image that takes
    // disk space only as it is written.
    std::ofstream(mImage.string()).close();
    fs::resize_file(mImage, bytes);
    const ProgramResult made = RunProgram("/usr/sbin/mkfs." + kind, {"-q", mImage.string()});
    if (made.mStatus != 0)
        throw std::runtime_error("mkfs." + kind + " failed: " + made.mStderr);
    Attach();
}

LoopDisk::~LoopDisk()
{
#if defined(__linux__)
    // Unmounting comes before detaching because the mount holds its device. MNT_DETACH takes the
    // folder out of the tree even while something in it is still open.
    umount2(mFolder.c_str(), MNT_DETACH);
#endif
    for (const std::string& device : mDevices)
        RunProgram("/usr/sbin/losetup", {"-d", device});
    boost::system::error_code ignored;
    fs::remove(mImage, ignored);
}

void LoopDisk::Remount()
{
#if defined(__linux__)
    // Without MNT_DETACH this fails while a file on the disk is open, so the caller must close
    // everything there first.
    if (umount2(mFolder.c_str(), 0) != 0)
        throw std::runtime_error("cannot unmount " + mFolder.string() + ": " +
                                 std::strerror(errno));
#endif
    Attach();
}

void LoopDisk::Attach()
{
    ProgramResult attached = RunProgram("/usr/sbin/losetup", {"--find", "--show", mImage.string()});
    if (attached.mStatus != 0)
        throw std::runtime_error("losetup failed: " + attached.mStderr);
    // losetup prints the device with a newline: for "/dev/loop3\n" the last other character is at
    // 9, so everything from 10 on is erased.
    attached.mStdout.erase(attached.mStdout.find_last_not_of('\n') + 1);
    // Recorded before the mount, so that the destructor still detaches the device when the mount
    // in Remount fails.
    mDevices.push_back(attached.mStdout);
#if defined(__linux__)
    if (mount(mDevices.back().c_str(), mFolder.c_str(), mKind.c_str(), 0, nullptr) != 0)
        throw std::runtime_error("cannot mount " + mDevices.back() + ": " + std::strerror(errno));
#else
    throw std::runtime_error("disk images are mounted on Linux only");
#endif
}

gid_t NobodyGid()
{
    // Tried in this order, and the first name the system's group database knows decides the id.
    for (const char* name : {"nogroup", "nobody"})
        if (const group* entry = getgrnam(name))
            return entry->gr_gid;
    throw std::runtime_error("there is no group nogroup or nobody");
}

} // namespace ZurTest
