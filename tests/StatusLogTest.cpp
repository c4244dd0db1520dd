// The status log is the one thing a calling installer reads besides the exit status, so it must
// always be the answer of the run that wrote it last: runs of one product take turns on a lock,
// a run that cannot have the lock leaves the log alone, and a run killed before its log's
// rename leaves nothing that the next run does not clear. Runs the built zurinstall; where a
// run must be caught at a chosen system call, it runs under strace.
#include "ProductSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fcntl.h>
#include <fstream>
#include <regex>
#include <sys/file.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using namespace ZurTest;

namespace {

const std::string gFailedLog = LogBytes("-VPA Extr Fail-", "-Dpm not found-");

class StatusLogTest : public InstallFixture {
protected:
    void SetUp() override
    {
        InstallFixture::SetUp();
        WriteFile(mArchive, ProductArchive(mProduct));
        PlantOldDestinations();
        WriteFile(mLog, "an earlier log");
    }

    // The names in the log's folder, each with what it is: the entries beside the log.
    std::map<std::string, std::pair<ino_t, std::string>> Beside() const
    {
        std::map<std::string, std::pair<ino_t, std::string>> names;
        for (fs::directory_iterator it(mLog.parent_path()), end; it != end; ++it) {
            struct stat status {};
            EXPECT_EQ(lstat(it->path().c_str(), &status), 0);
            names[it->path().filename().string()] = {
                status.st_ino, S_ISREG(status.st_mode) ? ReadFile(it->path()) : ""};
        }
        return names;
    }

    // Hidden names of the pattern the run writes its log under before the rename, but for
    // those the test put there.
    std::vector<std::string>
    TemporaryLogs(const std::map<std::string, std::pair<ino_t, std::string>>& planted = {}) const
    {
        const std::regex pattern(R"(\.Example\.log\.[A-Za-z0-9]{6})");
        std::vector<std::string> found;
        for (const auto& [name, what] : Beside())
            if (std::regex_match(name, pattern) && planted.count(name) == 0)
                found.push_back(name);
        return found;
    }

    // The lock another run would hold: the lock file beside the log, as a run makes it.
    int HoldTheLock() const
    {
        const int lock = open(mLock.c_str(), O_RDONLY | O_CREAT | O_CLOEXEC, 0600);
        EXPECT_GE(lock, 0);
        EXPECT_EQ(flock(lock, LOCK_EX | LOCK_NB), 0);
        return lock;
    }

    Product mProduct = SampleProduct();
    fs::path mLog = mTarget / "vpa" / "Example.log";
    fs::path mLock = mTarget / "vpa" / ".Example.log.lock";
};

} // namespace

// A good run and a failing run of one product, from two archives of the same name in two
// folders, started at once: one waits for the other, so each gives its own result, and the log
// left is that of the run that ended last. The failing run misses its dpm entry over earlier
// destinations, so it fails as fast as the good one installs.
TEST_F(StatusLogTest, TwoRunsAtOnceTakeTurnsAndTheLogIsTheLastOnesOwn)
{
    const fs::path otherFolder = mDir.Path() / "other";
    fs::create_directories(otherFolder);
    const fs::path failing = otherFolder / "archive";
    WriteFile(failing, ProductArchiveWithout(mProduct, {"dpm"}));
    std::vector<std::string> failingArguments = Arguments();
    failingArguments[0] = failing.string();
    int lastWasGood = 0;
    for (int pair = 0; pair < 10 && !HasFailure(); ++pair) {
        SCOPED_TRACE("pair " + std::to_string(pair));
        PlantOldDestinations();
        ProgramResult good, bad;
        std::chrono::steady_clock::time_point goodEnded, badEnded;
        std::thread other([&] {
            bad = Install(failingArguments);
            badEnded = std::chrono::steady_clock::now();
        });
        good = Install(Arguments());
        goodEnded = std::chrono::steady_clock::now();
        other.join();
        EXPECT_EQ(good.mStatus, 0) << good.mStdout << good.mStderr;
        EXPECT_EQ(good.mStdout, "");
        EXPECT_EQ(good.mStderr, "");
        EXPECT_EQ(bad.mStatus, 10) << bad.mStdout << bad.mStderr;
        EXPECT_EQ(bad.mStdout, "Dpm extraction failedcan't find rtas");
        EXPECT_EQ(bad.mStderr, "");
        const bool goodLast = goodEnded > badEnded;
        lastWasGood += goodLast;
        EXPECT_EQ(Log(), goodLast ? gSuccessLog : gFailedLog)
            << (goodLast ? "the good run" : "the failing run") << " ended last";
        EXPECT_EQ(TemporaryLogs(), std::vector<std::string>());
    }
    std::cerr << "note: the good run ended last in " << lastWasGood << " of 10 pairs\n";
}

#if defined(__linux__)

namespace {

constexpr const char* gStrace = "/usr/bin/strace";

// Runs zurinstall under strace with the given -e expressions, its trace in traceFile.
ProgramResult InstallUnderStrace(const std::vector<std::string>& expressions,
                                 const std::vector<std::string>& installArguments,
                                 const std::string& traceFile = "/dev/null")
{
    // LeakSanitizer cannot work under ptrace; the other sanitizers can.
    std::vector<std::string> arguments = {"-f", "-o", traceFile, "-E",
                                          "ASAN_OPTIONS=detect_leaks=0"};
    for (const std::string& expression : expressions) {
        arguments.push_back("-e");
        arguments.push_back(expression);
    }
    arguments.push_back(ZUR_INSTALL_PATH);
    arguments.insert(arguments.end(), installArguments.begin(), installArguments.end());
    ProgramOptions options;
    options.mTimeLimit = 60;
    return RunProgram(gStrace, arguments, options);
}

// The lines of a trace that the run's first thread wrote: the one that takes the lock.
std::vector<std::string> MainThreadLines(const std::string& traceFile)
{
    std::ifstream trace(traceFile);
    std::vector<std::string> lines;
    std::string mainThread;
    for (std::string line; std::getline(trace, line);) {
        const std::string pid = line.substr(0, line.find(' '));
        if (mainThread.empty())
            mainThread = pid;
        if (pid == mainThread)
            lines.push_back(line);
    }
    return lines;
}

} // namespace

// While another run holds the lock, a run touches nothing, neither the log nor a staging folder
// nor a destination; once the lock is free, it installs and writes its log.
TEST_F(StatusLogTest, ARunWaitsForTheLockThenInstalls)
{
    ASSERT_TRUE(fs::exists(gStrace)) << "strace is installed by scripts/install-deps.sh";
    const std::string trace = (mDir.Path() / "trace").string();
    const int held = HoldTheLock();
    const auto before = Beside();
    ProgramResult result;
    std::atomic<bool> ended{false};
    std::thread run([&] {
        result = InstallUnderStrace({"trace=flock"}, Arguments(), trace);
        ended = true;
    });
    // The run is waiting once the trace shows it refused the lock.
    bool waiting = false;
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!waiting && !ended && std::chrono::steady_clock::now() < giveUp) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        for (const std::string& line : MainThreadLines(trace))
            waiting = waiting || (line.find(" flock(") != std::string::npos &&
                                  line.find("EAGAIN") != std::string::npos);
    }
    EXPECT_TRUE(waiting) << "the run never waited for the lock";
    EXPECT_EQ(Beside(), before);
    EXPECT_FALSE(fs::exists(fs::symlink_status(mStaging)));
    for (const char* kind : gKinds)
        ExpectOld(kind);
    close(held);
    run.join();
    EXPECT_EQ(result.mStatus, 0) << result.mStderr;
    EXPECT_EQ(result.mStdout, "");
    EXPECT_EQ(result.mStderr, "");
    EXPECT_EQ(Log(), gSuccessLog);
    ExpectInstalled(mProduct);
}

// A run that cannot have the lock for the whole wait (its pauses made instant by strace, so the
// test need not wait a minute) says so, answers 13 and does nothing else: nothing is staged or
// placed, and the log is its own, so that no earlier run's success outlives it, whoever holds
// the lock.
TEST_F(StatusLogTest, ARunThatCannotHaveTheLockTouchesNothingAndAnswers13)
{
    ASSERT_TRUE(fs::exists(gStrace)) << "strace is installed by scripts/install-deps.sh";
    const std::string trace = (mDir.Path() / "trace").string();
    const int held = HoldTheLock();
    const auto before = Beside();
    const ProgramResult result = InstallUnderStrace(
        {"trace=flock,nanosleep,clock_nanosleep", "inject=nanosleep,clock_nanosleep:retval=0"},
        Arguments(), trace);
    close(held);
    EXPECT_EQ(result.mStatus, 13) << result.mStderr;
    EXPECT_EQ(result.mStdout, "Staging failed");
    EXPECT_EQ(result.mStderr, "zurinstall: cannot lock the status log: " + mLock.string() +
                                  ": still locked by another run after 60 s\n");
    // Beside the log, nothing changed; the log is a new file, the run's own.
    auto after = Beside();
    EXPECT_NE(after.at(mLog.filename().string()).first, before.at(mLog.filename().string()).first);
    after.erase(mLog.filename().string());
    auto earlier = before;
    earlier.erase(mLog.filename().string());
    EXPECT_EQ(after, earlier);
    EXPECT_EQ(Log(), LogBytes("-Staging Fail-"));
    EXPECT_FALSE(fs::exists(fs::symlink_status(mStaging)));
    for (const char* kind : gKinds)
        ExpectOld(kind);
    // The pauses it asked for add up to the minute it promises to wait, in short steps.
    const std::regex pause(R"(nanosleep\(.*\{tv_sec=(\d+), tv_nsec=(\d+)\})");
    long long waited = 0;
    long long longest = 0;
    int refused = 0;
    for (const std::string& line : MainThreadLines(trace)) {
        std::smatch match;
        if (std::regex_search(line, match, pause)) {
            const long long nanoseconds =
                std::stoll(match[1]) * 1000000000LL + std::stoll(match[2]);
            waited += nanoseconds;
            longest = std::max(longest, nanoseconds);
        }
        refused +=
            line.find(" flock(") != std::string::npos && line.find("EAGAIN") != std::string::npos;
    }
    EXPECT_GE(waited, 60LL * 1000000000LL);
    EXPECT_LT(waited, 61LL * 1000000000LL);
    EXPECT_LE(longest, 100LL * 1000000LL);
    EXPECT_GT(refused, 1);
}

// Where the file system has no locks, every lock fails in its own way, and only EWOULDBLOCK
// means another holds it: the run goes on as a lone run would, says so once, and leaves nothing
// beside the archive, run after run.
TEST_F(StatusLogTest, WithoutLocksTheRunSaysSoAndInstalls)
{
    ASSERT_TRUE(fs::exists(gStrace)) << "strace is installed by scripts/install-deps.sh";
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"ENOLCK", "No locks available"}, {"EOPNOTSUPP", "Operation not supported"}};
    for (const auto& [error, said] : cases) {
        SCOPED_TRACE(error);
        for (int run = 0; run < 3; ++run) {
            const ProgramResult result =
                InstallUnderStrace({"inject=flock:error=" + error}, Arguments());
            EXPECT_EQ(result.mStatus, 0) << result.mStderr;
            EXPECT_EQ(result.mStderr, "zurinstall: cannot lock the status log: " + mLock.string() +
                                          ": " + said + "\n");
            EXPECT_EQ(Log(), gSuccessLog);
            ExpectInstalled(mProduct);
            EXPECT_EQ(Tree(mInst), (TreeMap{{"archive", ProductArchive(mProduct)}}));
        }
    }
}

// A run killed between writing its log beside the old one and the rename leaves that hidden
// file; the next run removes it, and nothing else beside the log: not a name of another
// pattern, nor one of the pattern that is another user's, has a second link, or is not a
// regular file.
TEST_F(StatusLogTest, TheNextRunRemovesWhatAKilledRunLeftBesideTheLogAndNothingElse)
{
    ZUR_SKIP_UNLESS_ROOT("another user's file is planted beside the log");
    ASSERT_TRUE(fs::exists(gStrace)) << "strace is installed by scripts/install-deps.sh";
    const fs::path folder = mLog.parent_path();
    for (const char* name : {".Example.log.abc12", ".Example.log.abc1234", ".Example.log.ab-123",
                             ".Other.log.abc123", "Example.log.abc123", ".Example.log.abc123.x",
                             ".Example.log.Nobody", ".Example.log.Linked"})
        WriteFile(folder / name, name);
    ASSERT_EQ(lchown((folder / ".Example.log.Nobody").c_str(), NobodyUid(), NobodyGid()), 0);
    ASSERT_EQ(link((folder / ".Example.log.Linked").c_str(), (mDir.Path() / "second").c_str()), 0);
    WriteFile(mDir.Path() / "linked-to", "linked to");
    fs::create_symlink(mDir.Path() / "linked-to", folder / ".Example.log.Symlnk");
    fs::create_directory(folder / ".Example.log.Folder");
    ASSERT_EQ(mkfifo((folder / ".Example.log.Fifo01").c_str(), 0644), 0);
    const auto planted = Beside();

    // The log's rename is the run's only plain rename over a log it could empty.
    const ProgramResult killed =
        InstallUnderStrace({"inject=renameat:signal=SIGKILL:when=1"}, Arguments());
    ASSERT_EQ(killed.mStatus, 128 + SIGKILL) << killed.mStderr;
    const std::vector<std::string> left = TemporaryLogs(planted);
    ASSERT_EQ(left.size(), 1u) << "the killed run left no log beside the old one";
    EXPECT_EQ(ReadFile(folder / left[0]), gSuccessLog);

    const ProgramResult result = Install(Arguments());
    EXPECT_EQ(result.mStatus, 0) << result.mStderr;
    EXPECT_EQ(result.mStderr, "");
    EXPECT_EQ(Log(), gSuccessLog);
    ExpectInstalled(mProduct);
    EXPECT_EQ(TemporaryLogs(planted), std::vector<std::string>());
    auto after = Beside();
    EXPECT_EQ(after.erase(".Example.log.lock"), 1u) << "the runs' lock file is kept";
    after.erase("Example.log");
    after.erase("Example.vpa");
    auto expected = planted;
    expected.erase("Example.log");
    expected.erase("Example.vpa");
    EXPECT_EQ(after, expected);
    EXPECT_EQ(ReadFile(mDir.Path() / "second"), ".Example.log.Linked");
}

#endif
