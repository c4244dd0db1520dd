#include "Fs/RemoveTree.h"

#include "FsSupport.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>

#if defined(__linux__)
#include <sys/inotify.h>
#endif

#include <climits>
#include <fcntl.h>
#include <functional>
#include <set>
#include <sstream>
#include <ostream>
#include <unistd.h>

using namespace Zur::Vorn::Fs;
using namespace ZurTest;

namespace {

using TreeMap = std::map<std::string, std::string>;

const TreeMap gOutside = {{"file", "keep"}, {"folder", "<dir>"}, {"folder/file", "keep"}};

// Makes a chain of `depth` folders "d" below top, with a file "f" in each, through descriptors:
// a deep chain is longer than any path can name. With `sideFolders`, each folder of the chain
// also holds a folder "s" with a file of its own, so more folders wait at once than the
// removal's threads keep open.
void MakeChain(const fs::path& top, int depth, bool sideFolders = false)
{
    const auto makeFile = [](int folder, const char* name) {
        const int file = openat(folder, name, O_WRONLY | O_CREAT, 0666);
        ASSERT_GE(file, 0);
        close(file);
    };
    int folder = open(top.c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(folder, 0);
    for (int level = 0; level < depth; ++level) {
        ASSERT_EQ(mkdirat(folder, "d", 0777), 0);
        if (sideFolders) {
            ASSERT_EQ(mkdirat(folder, "s", 0777), 0);
            makeFile(folder, "s/f");
        }
        const int below = openat(folder, "d", O_RDONLY | O_DIRECTORY);
        close(folder);
        folder = below;
        ASSERT_GE(folder, 0);
        makeFile(folder, "f");
    }
    close(folder);
}

// Runs `work` with at most `limit` descriptors open in the process, 0 for no limit.
int WithDescriptorLimit(rlim_t limit, const std::function<int()>& work)
{
    rlimit saved{};
    if (limit == 0 || getrlimit(RLIMIT_NOFILE, &saved) != 0)
        return work();
    rlimit limited = saved;
    limited.rlim_cur = limit;
    if (setrlimit(RLIMIT_NOFILE, &limited) != 0)
        return errno;
    const int result = work();
    setrlimit(RLIMIT_NOFILE, &saved);
    return result;
}

#if defined(__linux__)
// Counts the openings of a folder and of the entries in it, from its making on.
class OpenCounter {
public:
    explicit OpenCounter(const fs::path& folder) : mNotify(inotify_init1(IN_NONBLOCK | IN_CLOEXEC))
    {
        mWatching = mNotify >= 0 && inotify_add_watch(mNotify, folder.c_str(), IN_OPEN) >= 0;
    }
    ~OpenCounter()
    {
        if (mNotify >= 0)
            close(mNotify);
    }
    OpenCounter(const OpenCounter&) = delete;
    OpenCounter& operator=(const OpenCounter&) = delete;

    bool Watching() const { return mWatching; }

    // The openings so far; LONG_MAX when there were more than the kernel kept.
    long Count() const
    {
        long count = 0;
        alignas(inotify_event) char buffer[64 * 1024];
        for (ssize_t got; (got = read(mNotify, buffer, sizeof buffer)) > 0;) {
            for (ssize_t at = 0; at < got;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
                if (event->mask & IN_Q_OVERFLOW)
                    return LONG_MAX;
                count += (event->mask & IN_OPEN) != 0;
                at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            }
        }
        return count;
    }

private:
    int mNotify;
    bool mWatching = false;
};
#endif

struct DeepCase {
    const char* mName;
    bool mSideFolders;
    unsigned mThreads;
    rlim_t mDescriptorLimit; // 0 for none
    bool mContentsOnly;      // RemoveContents of the top folder, else RemoveTreeAt
};

void PrintTo(const DeepCase& c, std::ostream* out)
{
    *out << c.mName;
}

class DeepTreeTest : public ::testing::TestWithParam<DeepCase> {};

constexpr int gDeepChain = 8000;

} // namespace

TEST(RemoveTreeTest, RemovesWhatStandsThereAndNothingALinkLeadsTo)
{
    struct Case {
        const char* what;
        std::function<void(const fs::path& target, const fs::path& outside)> plant;
    };
    const std::vector<Case> cases = {
        {"nothing", [](const fs::path&, const fs::path&) {}},
        {"a file", [](const fs::path& target, const fs::path&) { WriteFile(target, "x"); }},
        {"a link to a folder",
         [](const fs::path& target, const fs::path& outside) {
             fs::create_directory_symlink(outside / "folder", target);
         }},
        {"a dangling link",
         [](const fs::path& target, const fs::path& outside) {
             fs::create_symlink(outside / "missing", target);
         }},
        {"a tree holding links to the outside and an empty folder",
         [](const fs::path& target, const fs::path& outside) {
             fs::create_directories(target / "a" / "b" / "empty");
             fs::create_directories(target / "c");
             WriteFile(target / "a" / "b" / "file", "x");
             WriteFile(target / "top", "x");
             fs::create_directory_symlink(outside / "folder", target / "a" / "linked");
             fs::create_symlink(outside / "file", target / "c" / "file");
             fs::create_hard_link(outside / "folder" / "file", target / "c" / "hard");
         }},
    };
    // One thread, and several that unlink the files of different folders at once.
    for (std::size_t run = 0; run < 2 * cases.size(); ++run) {
        const Case& c = cases[run % cases.size()];
        const unsigned threads = run < cases.size() ? 1 : 8;
        SCOPED_TRACE(std::string(c.what) + ", " + std::to_string(threads) + " threads");
        TempDir dir;
        const fs::path outside = dir.Path() / "outside";
        const fs::path target = dir.Path() / "target";
        fs::create_directories(outside / "folder");
        WriteFile(outside / "file", "keep");
        WriteFile(outside / "folder" / "file", "keep");
        c.plant(target, outside);
        EXPECT_EQ(RemoveTreeAt(AT_FDCWD, target.string(), threads), 0);
        EXPECT_FALSE(fs::exists(fs::symlink_status(target)));
        EXPECT_EQ(Tree(outside), gOutside);
    }
}

TEST(RemoveTreeTest, AFinalSlashRemovesTheLinkNotWhatItLeadsTo)
{
    TempDir dir;
    fs::create_directories(dir.Path() / "outside" / "folder");
    WriteFile(dir.Path() / "outside" / "folder" / "file", "keep");
    fs::create_directory_symlink(dir.Path() / "outside" / "folder", dir.Path() / "link");
    EXPECT_EQ(RemoveTree((dir.Path() / "link").string() + "/"), 0);
    EXPECT_FALSE(fs::exists(fs::symlink_status(dir.Path() / "link")));
    EXPECT_EQ(ReadFile(dir.Path() / "outside" / "folder" / "file"), "keep");
}

TEST(RemoveTreeTest, ADeepTreeNeedsFewDescriptors)
{
    TempDir dir;
    const fs::path target = dir.Path() / "deep";
    fs::create_directory(target);
    ASSERT_NO_FATAL_FAILURE(MakeChain(target, 300));
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &saved), 0);
    rlimit limited = saved;
    limited.rlim_cur = 32;
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &limited), 0);
    const int result = RemoveTree(target.string());
    setrlimit(RLIMIT_NOFILE, &saved);
    EXPECT_EQ(result, 0);
    EXPECT_FALSE(fs::exists(target));
}

// A chain far deeper than a path can name goes, with one thread or many, within few
// descriptors too, in work linear in its entries: the folders near its top are each opened a
// few times (going down, coming back up, by the threads), not once for every folder below.
TEST_P(DeepTreeTest, AChainOfAnyDepthGoesInLinearWork)
{
    const DeepCase& c = GetParam();
    TempDir dir;
    const fs::path target = dir.Path() / "deep";
    fs::create_directory(target);
    ASSERT_NO_FATAL_FAILURE(MakeChain(target, gDeepChain, c.mSideFolders));
#if defined(__linux__)
    const OpenCounter opened(target / "d");
    ASSERT_TRUE(opened.Watching());
#endif
    int result = 0;
    if (c.mContentsOnly) {
        const int folder = open(target.c_str(), O_RDONLY | O_DIRECTORY);
        ASSERT_GE(folder, 0);
        result = WithDescriptorLimit(c.mDescriptorLimit,
                                     [&] { return RemoveContents(folder, c.mThreads); });
        close(folder);
        EXPECT_TRUE(fs::is_directory(fs::symlink_status(target)));
        EXPECT_TRUE(fs::is_empty(target));
    } else {
        result = WithDescriptorLimit(c.mDescriptorLimit, [&] {
            return RemoveTreeAt(AT_FDCWD, target.string(), c.mThreads);
        });
        EXPECT_FALSE(fs::exists(fs::symlink_status(target)));
    }
    EXPECT_EQ(result, 0);
#if defined(__linux__)
    EXPECT_LE(opened.Count(), 12);
#endif
    // What a failed removal left is too deep for the temporary folder's own cleanup.
    EXPECT_EQ(RemoveTree(target.string()), 0);
}

INSTANTIATE_TEST_SUITE_P(
    RemoveTreeTest, DeepTreeTest,
    ::testing::Values(DeepCase{"Chain1Thread", false, 1, 0, false},
                      DeepCase{"Chain16Threads", false, 16, 0, false},
                      DeepCase{"Chain1ThreadIn32Descriptors", false, 1, 32, false},
                      DeepCase{"Chain16ThreadsIn32Descriptors", false, 16, 32, false},
                      DeepCase{"SideFoldersContents16Threads", true, 16, 0, true},
                      DeepCase{"SideFoldersContents16ThreadsIn32Descriptors", true, 16, 32, true}),
    [](const ::testing::TestParamInfo<DeepCase>& info) { return std::string(info.param.mName); });

#if defined(__linux__)
// Threads that reach a folder deeper than the folders they keep open move it up and take it again
// from there, rather than climbing back to each folder by "..": a chain far deeper than they keep
// open is opened about once a folder (a folder moved is opened again where it went), where
// climbing would open nearly every folder twice.
TEST(RemoveTreeTest, ThreadsOpenEachFolderOfADeepChainAboutOnce)
{
    constexpr int depth = 1000;
    TempDir dir;
    const fs::path target = dir.Path() / "deep";
    fs::create_directory(target);
    ASSERT_NO_FATAL_FAILURE(MakeChain(target, depth));
    // Each folder of the chain watched through a descriptor of it: its path is too long to name.
    const int notify = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(notify, 0);
    int folder = open(target.c_str(), O_RDONLY | O_DIRECTORY);
    for (int level = 1; level <= depth && folder >= 0; ++level) {
        const int below = openat(folder, "d", O_RDONLY | O_DIRECTORY | O_NOFOLLOW);
        close(folder);
        folder = below;
        const std::string byKernel = "/proc/self/fd/" + std::to_string(folder);
        ASSERT_GE(inotify_add_watch(notify, byKernel.c_str(), IN_OPEN), 0) << level;
    }
    ASSERT_GE(folder, 0);
    close(folder);
    // The watches see only what follows.
    for (char buffer[4096]; read(notify, buffer, sizeof buffer) > 0;) {
    }
    EXPECT_EQ(RemoveTreeAt(AT_FDCWD, target.string(), 16), 0);
    EXPECT_FALSE(fs::exists(fs::symlink_status(target)));
    long openings = 0;
    alignas(inotify_event) char buffer[64 * 1024];
    for (ssize_t got; (got = read(notify, buffer, sizeof buffer)) > 0;) {
        for (ssize_t at = 0; at < got;) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
            ASSERT_EQ(event->mask & IN_Q_OVERFLOW, 0u) << "more openings than the kernel kept";
            // An opening of the watched folder itself, not of a name in it.
            openings += (event->mask & IN_OPEN) != 0 && event->len == 0;
            at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
        }
    }
    close(notify);
    EXPECT_GE(openings, depth);
    EXPECT_LE(openings, depth + depth / 10);
}
#endif

#if defined(__linux__)
// Every thread takes work until the tree is gone: nothing is left for one thread once the others
// have ended. A tree of many folders, more than the threads, with files at every level, removed
// under strace, which says which thread made each unlinkat and when each helper thread exits.
TEST(RemoveTreeTest, EveryThreadRemovesUntilTheTreeIsGone)
{
    ASSERT_TRUE(fs::exists("/usr/bin/strace")) << "strace is installed by scripts/install-deps.sh";
    TempDir dir;
    const fs::path target = dir.Path() / "target";
    std::size_t entries = 0;
    for (const char* top : {"a", "b", "c", "d"})
        for (int middle = 0; middle < 8; ++middle)
            for (int bottom = 0; bottom < 4; ++bottom) {
                const fs::path folder =
                    target / top / std::to_string(middle) / std::to_string(bottom);
                fs::create_directories(folder);
                WriteFile(folder / "x", "x");
                WriteFile(folder.parent_path() / ("f" + std::to_string(bottom)), "x");
                entries += 3;
            }
    entries += 4 * 8 + 4;
    const fs::path trace = dir.Path() / "trace";
    ProgramOptions options;
    options.mTimeLimit = 60;
    const ProgramResult result = RunProgram(
        "/usr/bin/strace",
        {"-f", "-qq", "-e", "trace=unlinkat,exit", "-e", "signal=none", "-o", trace.string(),
         // LeakSanitizer cannot work under ptrace; the other sanitizers can.
         "-E", "ASAN_OPTIONS=detect_leaks=0", ZUR_TEST_REMOVE_PATH, target.string(), "8"},
        options);
    ASSERT_EQ(result.mStatus, 0) << result.mStderr;
    EXPECT_TRUE(fs::is_empty(target));
    // Each line: the thread's id, then the call; helpers end with exit, the process with
    // exit_group, which is not traced.
    std::map<std::string, std::size_t> unlinksOf;
    std::set<std::string> helpers;
    std::size_t unlinks = 0, afterHelpersLeft = 0;
    std::istringstream lines(ReadFile(trace));
    for (std::string line; std::getline(lines, line);) {
        const std::string thread = line.substr(0, line.find(' '));
        const std::string call = line.substr(line.find_first_not_of(' ', thread.size()));
        if (call.rfind("exit(", 0) == 0) {
            helpers.insert(thread);
            afterHelpersLeft = 0;
        } else if (call.rfind("unlinkat(", 0) == 0) {
            ++unlinksOf[thread];
            ++unlinks;
            ++afterHelpersLeft;
        }
    }
    std::string byThread;
    for (const auto& [thread, count] : unlinksOf)
        byThread += " " + thread + (helpers.count(thread) ? "" : " (the first)") + ": " +
                    std::to_string(count);
    EXPECT_EQ(helpers.size(), 7u) << byThread;
    EXPECT_EQ(unlinks, entries) << byThread;
    EXPECT_EQ(afterHelpersLeft, 0u)
        << "unlinks after the last helper ended; by thread:" << byThread;
}
#endif

TEST(RemoveTreeTest, AFailureIsReportedWithItsReason)
{
    TempDir dir;
    EXPECT_EQ(RemoveTree((dir.Path() / "missing" / "x").string()), 0);
    WriteFile(dir.Path() / "file", "x");
    EXPECT_EQ(RemoveTree((dir.Path() / "file" / "x").string()), ENOTDIR);
}
