// An archive that zurpak create or bundle reports written is on the disk: its data is flushed
// before the rename that puts it at its name, and its folder after that rename. A replace that
// fails on the way keeps the earlier archive and leaves nothing beside it. Runs the built zurpak
// under strace, which shows the calls in their order and makes the chosen ones fail.
#include "ProductSupport.h"

#include <gtest/gtest.h>

#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <optional>
#include <regex>

using namespace ZurTest;

namespace {

constexpr const char* gStrace = "/usr/bin/strace";
const std::string gEarlier = "earlier archive";

class ArchiveReplaceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(fs::exists(gStrace)) << "strace is installed by scripts/install-deps.sh";
        for (const char* kind : gBundleKinds) {
            const fs::path bundle = mSource / (std::string("Example.") + kind) / "Contents";
            fs::create_directories(bundle);
            WriteFile(bundle / "Info.plist", kind);
            WriteFile(bundle / "Large", PatternBytes(200000));
        }
        WriteFile(mSource / "Example.pak", "pak");
        fs::create_directories(mOut);
        WriteFile(mArchive, gEarlier);
    }

    std::vector<std::string> Create() const
    {
        return {"create", mArchive.string(), (mSource / "Example.vpa").string()};
    }

    std::vector<std::string> Bundle() const
    {
        std::vector<std::string> arguments = {"bundle", mArchive.string(), "Example"};
        for (const char* kind : gKinds) {
            arguments.push_back(std::string("--") + kind);
            arguments.push_back((mSource / (std::string("Example.") + kind)).string());
        }
        return arguments;
    }

    // Runs zurpak under strace with the given -e expressions, its trace in mTrace.
    ProgramResult ZurpakUnderStrace(const std::vector<std::string>& expressions,
                                    const std::vector<std::string>& zurpakArguments) const
    {
        // LeakSanitizer cannot work under a tracer, and would fail a sanitizer build's run.
        std::vector<std::string> arguments = {"-f", "-o", mTrace.string(), "-E",
                                              "ASAN_OPTIONS=detect_leaks=0:abort_on_error=1"};
        for (const std::string& expression : expressions) {
            arguments.push_back("-e");
            arguments.push_back(expression);
        }
        arguments.push_back(ZURPAK_PATH);
        arguments.insert(arguments.end(), zurpakArguments.begin(), zurpakArguments.end());
        ProgramOptions limited;
        limited.mTimeLimit = 60;
        return RunProgram(gStrace, arguments, limited);
    }

    // The names in the archive's folder.
    std::vector<std::string> Names() const
    {
        std::vector<std::string> names;
        for (const auto& [name, bytes] : Tree(mOut))
            names.push_back(name);
        return names;
    }

    std::vector<std::string> TraceLines() const
    {
        std::ifstream trace(mTrace.string());
        std::vector<std::string> lines;
        for (std::string line; std::getline(trace, line);)
            lines.push_back(line);
        return lines;
    }

    TempDir mDir;
    fs::path mSource = mDir.Path() / "src";
    fs::path mOut = mDir.Path() / "out";
    fs::path mArchive = mOut / "Example";
    fs::path mTrace = mDir.Path() / "trace";
};

// A tmpfs of 64 KiB mounted over a folder while it lives: room for the earlier archive, none for
// the new one.
class SmallDisk {
public:
    explicit SmallDisk(const fs::path& folder) : mFolder(folder)
    {
        EXPECT_EQ(mount("tmpfs", folder.c_str(), "tmpfs", 0, "size=64k"), 0)
            << "cannot mount a tmpfs: " << std::strerror(errno);
    }
    ~SmallDisk() { umount2(mFolder.c_str(), MNT_DETACH); }
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;

private:
    fs::path mFolder;
};

// A full disk is a small tmpfs at the archive's folder: a write that strace failed would fail a
// sanitizer's own first write too.
enum class Fault { SizeLimit, FullDisk, Injected };

// A step of the replace made to fail, what create says of it, and whether the new archive then
// stands at its name.
struct FailedStep {
    const char* what;
    Fault fault;
    std::vector<std::string> injections;
    std::string reason;
    bool newArchiveStands;
};

// The first line at or after `from` that matches, or lines.size().
std::size_t Find(const std::vector<std::string>& lines, std::size_t from, const std::regex& call)
{
    while (from < lines.size() && !std::regex_search(lines[from], call))
        ++from;
    return from;
}

} // namespace

TEST_F(ArchiveReplaceTest, CreateAndBundleFlushTheArchiveBeforeItsRenameAndTheFolderAfter)
{
    const std::vector<std::pair<const char*, std::vector<std::string>>> commands = {
        {"create", Create()}, {"bundle", Bundle()}};
    for (const auto& [command, arguments] : commands) {
        SCOPED_TRACE(command);
        WriteFile(mArchive, gEarlier);
        const ProgramResult result =
            ZurpakUnderStrace({"trace=openat,write,fsync,fdatasync,renameat,renameat2"}, arguments);
        ASSERT_EQ(result.mStatus, 0) << result.mStderr;
        EXPECT_EQ(result.mStdout, "");
        EXPECT_EQ(result.mStderr, "");
        // The new archive alone stands in the folder, and is one.
        EXPECT_EQ(Names(), std::vector<std::string>{"Example"});
        EXPECT_EQ(Zurpak({"check", mArchive.string()}).mStatus, 0);

        const std::vector<std::string> lines = TraceLines();
        const std::regex creation(
            R"re(openat\((\d+), "(Example\.tmp\.[A-Za-z0-9]{6})", [^)]*O_EXCL.*\) = (\d+))re");
        const std::size_t opened = Find(lines, 0, creation);
        ASSERT_LT(opened, lines.size()) << "no new file was made beside the archive";
        std::smatch made;
        ASSERT_TRUE(std::regex_search(lines[opened], made, creation));
        const std::string folder = made[1], temporary = made[2], file = made[3];
        const std::size_t flushed =
            Find(lines, opened, std::regex(R"(fsync\()" + file + R"(\) += 0)"));
        const std::size_t renamed =
            Find(lines, opened,
                 std::regex(R"(renameat2?\()" + folder + ", \"" + temporary + "\", " + folder +
                            R"(, "Example"(, 0)?\) += 0)"));
        const std::size_t folderFlushed =
            Find(lines, renamed, std::regex(R"(fsync\()" + folder + R"(\) += 0)"));
        const std::size_t exited =
            Find(lines, folderFlushed, std::regex(R"(\+\+\+ exited with 0)"));
        ASSERT_LT(renamed, lines.size()) << "the new file was never renamed over the archive";
        EXPECT_LT(flushed, renamed) << "the archive was not flushed before its rename";
        EXPECT_LT(folderFlushed, lines.size()) << "the folder was not flushed after the rename";
        EXPECT_LT(exited, lines.size()) << "the folder was flushed only after the exit";
        // Nothing is written to the new file after its flush.
        const std::size_t lateWrite = Find(lines, flushed, std::regex(R"(write\()" + file + ","));
        EXPECT_GT(lateWrite, renamed) << lines[lateWrite];
    }
}

// Each step of the replace fails in turn: the run says what failed in the words create has
// always used, exits 1, and leaves the earlier archive and nothing else; only once the archive
// stands at its name, its folder's flush failing leaves the new one, said not to be in place.
TEST_F(ArchiveReplaceTest, AReplaceThatFailsKeepsTheEarlierArchiveAndLeavesNothingBeside)
{
    const std::vector<FailedStep> cases = {
        {"giving the new file its mode",
         Fault::Injected,
         {"inject=fchmod:error=EPERM"},
         "cannot create: Operation not permitted",
         false},
        {"a write beyond the file size limit",
         Fault::SizeLimit,
         {},
         "cannot write: File too large",
         false},
        {"a full disk", Fault::FullDisk, {}, "cannot write: No space left on device", false},
        {"the archive's flush",
         Fault::Injected,
         {"inject=fsync:error=EIO:when=1"},
         "cannot write: Input/output error",
         false},
        {"the rename",
         Fault::Injected,
         {"inject=renameat:error=EXDEV"},
         "cannot put in place: Invalid cross-device link",
         false},
        {"the folder's flush",
         Fault::Injected,
         {"inject=fsync:error=EIO:when=2"},
         "in place, but its folder cannot be flushed: Input/output error",
         true},
    };
    std::string needsRoot;
    for (const FailedStep& c : cases) {
        SCOPED_TRACE(c.what);
        std::optional<SmallDisk> small;
        if (c.fault == Fault::FullDisk && geteuid() != 0) {
            needsRoot = c.what;
            continue;
        }
        if (c.fault == Fault::FullDisk)
            small.emplace(mOut);
        WriteFile(mArchive, gEarlier);
        ProgramResult result;
        if (c.fault == Fault::Injected) {
            result = ZurpakUnderStrace(c.injections, Create());
        } else {
            ProgramOptions limited;
            limited.mFileSizeLimit = c.fault == Fault::SizeLimit ? 100000 : -1;
            result = Zurpak(Create(), limited);
        }
        EXPECT_EQ(result.mStatus, 1);
        EXPECT_EQ(result.mStdout, "");
        EXPECT_EQ(result.mStderr, "zurpak: " + mArchive.string() + ": " + c.reason + "\n");
        EXPECT_EQ(Names(), std::vector<std::string>{"Example"});
        if (c.newArchiveStands) {
            EXPECT_EQ(Zurpak({"check", mArchive.string()}).mStatus, 0);
        } else {
            EXPECT_EQ(ReadFile(mArchive), gEarlier);
        }
    }
    if (!needsRoot.empty())
        GTEST_SKIP() << "needs root (sudo) to mount a small file system: " << needsRoot;
}
