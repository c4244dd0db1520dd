// zurpak run as root over folders that another local user, `nobody`, can write. That user flips a
// name there between two forms while root runs the tool again and again: a folder and a link to a
// folder only root may read, a file and a FIFO, a file and a link to a file only root may read, a
// link to root's folder and a link to a folder of its own. Whatever it does, nothing of root's is
// read (its bytes and its names never show in an output or an archive), written or removed, and
// no run blocks.
#include "ProductSupport.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>

#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace ZurTest;

namespace {

constexpr int gRuns = 40;
// No run takes a second; a run that meets this limit blocked.
constexpr unsigned gTimeLimit = 20;
constexpr int gBlocked = 128 + SIGALRM;

const std::string gSecret = "root's secret, 32 bytes of it...";
const std::string gSecretName = "secret-name";

// Every run of zurpak here has it, so that a run that blocks ends and shows as gBlocked.
ProgramOptions Limited()
{
    ProgramOptions options;
    options.mTimeLimit = gTimeLimit;
    return options;
}

void Own(const fs::path& path)
{
    ASSERT_EQ(lchown(path.c_str(), NobodyUid(), NobodyGid()), 0) << path;
}

void OwnAll(const fs::path& root)
{
    Own(root);
    for (fs::recursive_directory_iterator it(root), end; it != end; ++it)
        Own(it->path());
}

// A child process, as nobody, that runs `flip` as fast as it can until it is ended (at the latest
// after two minutes).
class Racer {
public:
    explicit Racer(const std::function<void()>& flip)
    {
        mPid = fork();
        if (mPid != 0)
            return;
        alarm(120);
        if (setgroups(0, nullptr) != 0 || setgid(NobodyGid()) != 0 || setuid(NobodyUid()) != 0)
            _exit(126);
        for (;;)
            flip();
    }
    ~Racer()
    {
        kill(mPid, SIGKILL);
        waitpid(mPid, nullptr, 0);
    }
    Racer(const Racer&) = delete;
    Racer& operator=(const Racer&) = delete;

private:
    pid_t mPid;
};

// Swaps what two names hold in one step, so that neither name is ever missing.
void Swap(const std::string& one, const std::string& other)
{
#if defined(__APPLE__)
    renamex_np(one.c_str(), other.c_str(), RENAME_SWAP);
#else
    renameat2(AT_FDCWD, one.c_str(), AT_FDCWD, other.c_str(), RENAME_EXCHANGE);
#endif
}

// What root runs over in one row of the table, and the pairs of names that the other user swaps
// there, each pair in one step, as fast as it can while root runs the tool.
struct Scene {
    std::vector<std::pair<std::string, std::string>> mSwaps;
    std::function<ProgramResult()> mRun;
    // What each run must do besides keeping root's things as they are.
    std::function<void(const ProgramResult&)> mCheck;
};

class ZurpakSecurityTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(geteuid(), 0u) << "these tests run zurpak as root and the other user as nobody";
        fs::permissions(mDir.Path(), fs::perms(0755));
        // What only root may see: a folder of names, a file of bytes.
        fs::create_directories(mRootOnly);
        fs::permissions(mRootOnly, fs::perms(0700));
        WriteFile(mRootOnly / gSecretName, gSecret);
        fs::permissions(mRootOnly / gSecretName, fs::perms(0600));
        mRootOnlyBefore = Tree(mRootOnly);
    }

    // Runs the scene's tool gRuns times while the other user swaps its names, each run checked.
    // Ends at the first run that blocked.
    void Race(const Scene& scene)
    {
        const Racer racer([swaps = scene.mSwaps] {
            for (const auto& [one, other] : swaps)
                Swap(one, other);
        });
        for (int index = 0; index < gRuns; ++index) {
            SCOPED_TRACE("run " + std::to_string(index));
            const ProgramResult result = scene.mRun();
            if (result.mStatus == gBlocked) {
                ADD_FAILURE() << "the run blocked";
                break;
            }
            for (const std::string* output : {&result.mStdout, &result.mStderr}) {
                EXPECT_EQ(output->find(gSecret), std::string::npos) << *output;
                EXPECT_EQ(output->find(gSecretName), std::string::npos) << *output;
            }
            scene.mCheck(result);
            EXPECT_EQ(Tree(mRootOnly), mRootOnlyBefore);
        }
    }

    // Installs the product below `folder` with zurinstall, into prefix folders that are sticky and
    // world-writable, and gives the installed vpa bundle to the other user. The verify command.
    std::vector<std::string> InstallForVerify(const fs::path& folder, const Product& product) const
    {
        const fs::path archive = folder / "Example";
        WriteFile(archive, ProductArchive(product));
        std::vector<std::string> arguments = {"verify", archive.string(), "Example"};
        for (const char* kind : gKinds) {
            fs::create_directories(folder / kind);
            fs::permissions(folder / kind, fs::perms(01777));
            arguments.push_back((folder / kind).string() + "/");
        }
        EXPECT_EQ(RunProgram(ZUR_INSTALL_PATH, {arguments.begin() + 1, arguments.end()}).mStatus,
                  0);
        fs::remove(folder / "vpa" / "Example.log");
        OwnAll(folder / "vpa" / "Example.vpa");
        return arguments;
    }

    TempDir mDir;
    fs::path mRootOnly = mDir.Path() / "root-only";
    TreeMap mRootOnlyBefore;
};

void EndsWell(const ProgramResult& result)
{
    EXPECT_TRUE(result.mStatus == 0 || result.mStatus == 1) << result.mStdout << result.mStderr;
}

// A comparison may also meet a name it cannot read, which is trouble: it says so and exits 2.
void ComparisonEndsWell(const ProgramResult& result)
{
    EXPECT_TRUE(
        result.mStatus == 0 || result.mStatus == 1 ||
        (result.mStatus == 2 && result.mStderr.find(": cannot read: ") != std::string::npos))
        << result.mStdout << result.mStderr;
}

// A tree of the other user's to pack, whose file "f" it swaps with what stands at `other`. The
// archive holds the tree's own bytes, or is not made and the run names the file.
Scene PackingScene(const fs::path& folder, const fs::path& other)
{
    const fs::path tree = folder / "tree", archive = folder / "out" / "a.pak";
    fs::create_directories(tree / "sub");
    fs::create_directories(folder / "out");
    // A large file before it, so that its look and its read lie apart.
    WriteFile(tree / "a-large", PatternBytes(2 << 20));
    WriteFile(tree / "sub" / "g", "g");
    const std::string own(gSecret.size(), 'u'), file = (tree / "f").string();
    WriteFile(file, own);
    OwnAll(tree);
    Own(other);
    const auto run = [archive, tree] {
        fs::remove(archive);
        return Zurpak({"create", archive.string(), tree.string()}, Limited());
    };
    return Scene{{{file, other.string()}}, run, [archive, file, own](const ProgramResult& result) {
                     EXPECT_EQ(ReadFile(archive).find(gSecret), std::string::npos);
                     if (result.mStatus == 0) {
                         EXPECT_NE(ReadFile(archive).find(own), std::string::npos);
                     } else {
                         EXPECT_EQ(result.mStatus, 1);
                         EXPECT_EQ(result.mStderr.rfind("zurpak: " + file + ": ", 0), 0u)
                             << result.mStderr;
                         EXPECT_FALSE(fs::exists(archive));
                     }
                 }};
}

// A name in a sticky folder to extract into, planted by the other user as a link to root's folder,
// which it swaps with what stands at spare/other. Nothing is written in the other user's own
// folder.
Scene ExtractScene(const fs::path& folder, const fs::path& spare,
                   const std::function<void(const ProgramResult&)>& check)
{
    const fs::path sticky = folder / "sticky", own = spare / "own", archive = folder / "a.pak",
                   dir = sticky / "dir";
    fs::create_directories(sticky);
    fs::permissions(sticky, fs::perms(01777));
    fs::create_directories(own);
    Own(own);
    Own(spare / "other");
    WriteFile(archive, MakeArchive({{gSecretName, "the other user's bytes"}, {"planted", "x"}}));
    fs::create_directory_symlink(folder.parent_path() / "root-only", dir);
    Own(dir);
    return Scene{{{dir.string(), (spare / "other").string()}},
                 [archive, dir] {
                     return Zurpak({"extract", archive.string(), dir.string()}, Limited());
                 },
                 [own, check](const ProgramResult& result) {
                     check(result);
                     EXPECT_TRUE(fs::is_empty(own));
                 }};
}

} // namespace

TEST_F(ZurpakSecurityTest, AnotherUserSwappingNamesNeverWins)
{
    // Each row stages its scene in a folder of its own, with a folder of the other user's beside
    // it for the forms it swaps in.
    const std::vector<
        std::pair<const char*, std::function<Scene(const fs::path& folder, const fs::path& spare)>>>
        rows = {
            {"verify, the destination folder swapped with a link to a folder only root may read: "
             "never followed",
             [&](const fs::path& folder, const fs::path& spare) {
                 const std::vector<std::string> arguments =
                     InstallForVerify(folder, SampleProduct());
                 fs::create_directory_symlink(mRootOnly, spare / "link");
                 Own(spare / "link");
                 return Scene{
                     {{(folder / "vpa" / "Example.vpa").string(), (spare / "link").string()}},
                     [arguments] { return Zurpak(arguments, Limited()); },
                     ComparisonEndsWell};
             }},
            {"verify, files below the destination swapped with FIFOs: cannot be read, never blocks",
             [&](const fs::path& folder, const fs::path& spare) {
                 // Many files of one folder, so that one of them is met in the act.
                 Product product = SampleProduct();
                 product.mVpa.clear();
                 for (int index = 0; index < 16; ++index)
                     product.mVpa.push_back(
                         {"Contents/f" + std::to_string(index), "the same bytes"});
                 const std::vector<std::string> arguments = InstallForVerify(folder, product);
                 Scene scene{
                     {}, [arguments] { return Zurpak(arguments, Limited()); }, ComparisonEndsWell};
                 for (const TestEntry& entry : product.mVpa) {
                     const fs::path fifo = spare / ("fifo" + std::to_string(scene.mSwaps.size()));
                     EXPECT_EQ(mkfifo(fifo.c_str(), 0600), 0);
                     Own(fifo);
                     scene.mSwaps.push_back(
                         {(folder / "vpa" / "Example.vpa" / entry.mPath).string(), fifo.string()});
                 }
                 return scene;
             }},
            {"create, a file of the tree swapped with a link to a file only root may read: never "
             "read through",
             [&](const fs::path& folder, const fs::path& spare) {
                 fs::create_symlink(mRootOnly / gSecretName, spare / "other");
                 return PackingScene(folder, spare / "other");
             }},
            {"create, a file of the tree swapped with a FIFO: refused, never blocks",
             [&](const fs::path& folder, const fs::path& spare) {
                 EXPECT_EQ(mkfifo((spare / "other").c_str(), 0600), 0);
                 return PackingScene(folder, spare / "other");
             }},
            {"extract into a name in a sticky folder, the other user's link to root's folder "
             "swapped with one to its own: "
             "neither followed",
             [&](const fs::path& folder, const fs::path& spare) {
                 fs::create_directory_symlink(spare / "own", spare / "other");
                 return ExtractScene(
                     folder, spare,
                     [dir = (folder / "sticky" / "dir").string()](const ProgramResult& result) {
                         EXPECT_EQ(result.mStatus, 1);
                         EXPECT_EQ(result.mStdout, "");
                         EXPECT_EQ(result.mStderr,
                                   "zurpak: " + dir +
                                       ": dir: a symbolic link of another user (uid " +
                                       std::to_string(NobodyUid()) + "), not followed\n");
                     });
             }},
            {"extract into a name in a sticky folder, the other user's folder swapped with its "
             "link to root's folder: "
             "the link never followed",
             [&](const fs::path& folder, const fs::path& spare) {
                 fs::create_directories(spare / "other");
                 return ExtractScene(folder, spare, EndsWell);
             }},
        };
    for (std::size_t index = 0; index < rows.size(); ++index) {
        SCOPED_TRACE(rows[index].first);
        const fs::path folder = mDir.Path() / ("row" + std::to_string(index)),
                       spare = folder / "spare";
        fs::create_directories(spare);
        Own(spare);
        Race(rows[index].second(folder, spare));
    }
}

// Which link at the folder to extract into is followed: the walk's rule, one for every path a
// caller gives. Root's own link in a folder nobody else may change, or in a sticky one; never
// another user's, even in its own folder, nor root's in a folder another user owns, however the
// folder is named.
TEST_F(ZurpakSecurityTest, ExtractFollowsTheLinksItMay)
{
    const fs::path sticky = mDir.Path() / "sticky", itsOwn = mDir.Path() / "its-own",
                   archive = mDir.Path() / "a.pak";
    fs::create_directories(sticky);
    fs::permissions(sticky, fs::perms(01777));
    fs::create_directories(itsOwn);
    Own(itsOwn);
    WriteFile(archive, MakeArchive({{"new", "new"}}));
    const std::string otherOwner =
        ": a symbolic link of another user (uid " + std::to_string(NobodyUid()) + "), not followed";
    const std::string othersMayWrite =
        ": a symbolic link in a folder another user may write, not followed";
    struct Case {
        const char* what;
        fs::path link;
        uid_t owner;
        std::string suffix;  // appended to the link's path on the command line
        std::string refusal; // after the link's name; empty when it is followed
    };
    const std::vector<Case> cases = {
        {"root's own link in root's folder", mDir.Path() / "mine", 0, "", ""},
        {"root's own link in the sticky folder", sticky / "mine", 0, "", ""},
        {"the other user's link in its own folder", itsOwn / "its", NobodyUid(), "", otherOwner},
        {"root's link in the other user's folder", itsOwn / "roots", 0, "", othersMayWrite},
        {"the other user's link in the sticky folder", sticky / "its", NobodyUid(), "", otherOwner},
        {"the same, named with a final slash", sticky / "its", NobodyUid(), "/", otherOwner},
        {"the same, named with a final dot", sticky / "its", NobodyUid(), "/.", otherOwner},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path target = mDir.Path() / "target";
        fs::remove_all(target);
        fs::create_directories(target);
        fs::remove(c.link);
        fs::create_directory_symlink(target, c.link);
        ASSERT_EQ(lchown(c.link.c_str(), c.owner, NobodyGid()), 0);
        const ProgramResult result =
            Zurpak({"extract", archive.string(), c.link.string() + c.suffix}, Limited());
        if (c.refusal.empty()) {
            EXPECT_EQ(result.mStatus, 0) << result.mStderr;
            EXPECT_EQ(result.mStderr, "");
            EXPECT_EQ(Tree(target), (TreeMap{{"new", "new"}}));
        } else {
            EXPECT_EQ(result.mStatus, 1);
            EXPECT_EQ(result.mStderr, "zurpak: " + c.link.string() + c.suffix + ": " +
                                          c.link.filename().string() + c.refusal + "\n");
            EXPECT_TRUE(fs::is_empty(target));
        }
        fs::remove(c.link);
    }
}

// The other user points a path it may name, a folder of its own on the way or the last name, at
// root's things by a link of its own. No command follows it: extract writes nothing of the
// archive over root's file, create packs nothing of root's and replaces no file of root's through
// the archive's folder, and compare and verify do not judge root's tree as if it were the one
// named. Each refusal names the link.
TEST_F(ZurpakSecurityTest, AnotherUsersLinkOnTheWayLeadsNoCommandToRootsThings)
{
    // Root's folder, which anyone may read, with the files an archive would replace, and root's
    // folder for archives; both made afresh for each case.
    const fs::path roots = mDir.Path() / "roots", out = mDir.Path() / "out";
    const auto stage = [&] {
        fs::remove_all(roots);
        fs::remove_all(out);
        fs::create_directories(roots / "inner");
        WriteFile(roots / "target", "root's file");
        WriteFile(roots / "inner" / "target", "root's inner file");
        fs::create_directories(out);
    };
    stage();
    // The same tree installed by zurinstall in a folder of root's.
    const fs::path installed = mDir.Path() / "installed";
    fs::create_directories(installed);
    const fs::path product = mDir.Path() / "Example";
    WriteFile(product, ProductArchive(SampleProduct()));
    const std::string prefix = installed.string() + "/";
    ASSERT_EQ(RunProgram(ZUR_INSTALL_PATH,
                         {product.string(), "Example", prefix, prefix, prefix, prefix, prefix})
                  .mStatus,
              0);
    fs::remove(installed / "Example.log");
    // The other user's folder, and its links in it to root's folders.
    const fs::path theirs = mDir.Path() / "theirs";
    fs::create_directories(theirs);
    Own(theirs);
    for (const auto& [name, target] :
         std::vector<std::pair<std::string, fs::path>>{{"to-roots", roots},
                                                       {"to-secret", mRootOnly},
                                                       {"up", mDir.Path()},
                                                       {"to-installed", installed}}) {
        fs::create_directory_symlink(target, theirs / name);
        Own(theirs / name);
    }
    const fs::path archive = mDir.Path() / "a.pak";
    WriteFile(archive,
              MakeArchive({{"target", "root's file"}, {"inner/target", "root's inner file"}}));
    // What extract would write over root's files.
    const fs::path foreign = mDir.Path() / "foreign.pak";
    WriteFile(foreign, MakeArchive({{"target", "the other user's bytes"},
                                    {"inner/target", "the other user's bytes"}}));
    const fs::path inner = mDir.Path() / "inner.pak";
    WriteFile(inner, MakeArchive({{"target", "root's inner file"}}));
    const fs::path tree = mDir.Path() / "tree";
    fs::create_directories(tree);
    WriteFile(tree / "f", "root's own tree");
    WriteFile(mDir.Path() / "Example.pak", "pak");

    const std::string via = (theirs / "to-installed").string() + "/";
    std::vector<std::string> bundle = {"bundle", (theirs / "to-roots" / "target").string(),
                                       "Example", "--pak", (mDir.Path() / "Example.pak").string()};
    for (const char* kind : {"vpa", "vst", "component", "dpm"})
        bundle.insert(bundle.end(), {std::string("--") + kind, tree.string()});
    struct Case {
        const char* what;
        std::vector<std::string> arguments;
        int status;
        std::string link; // the name of the link the refusal names
    };
    const std::vector<Case> cases = {
        {"extract into the link",
         {"extract", foreign.string(), (theirs / "to-roots").string()},
         1,
         "to-roots"},
        {"extract below the link",
         {"extract", foreign.string(), (theirs / "up" / "roots").string()},
         1,
         "up"},
        {"extract into a folder to make below the link",
         {"extract", foreign.string(), (theirs / "up" / "roots" / "new").string()},
         1,
         "up"},
        {"create from the link",
         {"create", (out / "a.pak").string(), (theirs / "to-secret").string()},
         1,
         "to-secret"},
        {"create from below the link",
         {"create", (out / "a.pak").string(), (theirs / "up" / "root-only").string()},
         1,
         "up"},
        {"create into the link's folder",
         {"create", (theirs / "to-roots" / "target").string(), tree.string()},
         1,
         "to-roots"},
        {"bundle into the link's folder", bundle, 1, "to-roots"},
        {"compare with the link",
         {"compare", archive.string(), (theirs / "to-roots").string()},
         2,
         "to-roots"},
        {"compare with a folder below the link",
         {"compare", inner.string(), (theirs / "up" / "roots" / "inner").string()},
         2,
         "up"},
        {"verify through the link",
         {"verify", product.string(), "Example", via, via, via, via, via},
         2,
         "to-installed"},
    };
    const TreeMap rootsBefore = Tree(roots), installedBefore = Tree(installed);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        stage();
        const ProgramResult result = Zurpak(c.arguments, Limited());
        EXPECT_EQ(result.mStatus, c.status) << result.mStdout << result.mStderr;
        EXPECT_NE(result.mStderr.find(": " + c.link + ": a symbolic link of another user (uid " +
                                      std::to_string(NobodyUid()) + "), not followed\n"),
                  std::string::npos)
            << result.mStderr;
        // Root's tree, which matches the archive, is not what was judged.
        EXPECT_EQ(result.mStdout.find("matches"), std::string::npos) << result.mStdout;
        for (const std::string* output : {&result.mStdout, &result.mStderr})
            EXPECT_EQ(output->find(gSecret), std::string::npos) << *output;
        EXPECT_EQ(Tree(roots), rootsBefore);
        EXPECT_EQ(Tree(installed), installedBefore);
        EXPECT_EQ(Tree(mRootOnly), mRootOnlyBefore);
        EXPECT_TRUE(fs::is_empty(out));
        EXPECT_EQ(Tree(theirs).size(), 4u);
    }
    // The same commands given root's own paths do follow them: the scene itself is sound.
    stage();
    EXPECT_EQ(Zurpak({"compare", archive.string(), roots.string()}).mStatus, 0);
    EXPECT_EQ(Zurpak({"compare", inner.string(), (roots / "inner").string()}).mStatus, 0);
    EXPECT_EQ(
        Zurpak({"verify", product.string(), "Example", prefix, prefix, prefix, prefix, prefix})
            .mStatus,
        0);
}

// With -L, create and bundle store what the tree's links lead to, but follow a link in the tree,
// and every link on the way to its target, only by the walk's rule: the tree is the other user's,
// and so are the links it plants there, to root's file or root's folder. Such a link fails the
// run, naming it, and nothing is written; root's own link in root's folder in the tree is packed.
TEST_F(ZurpakSecurityTest, DereferencedLinksInATreeFollowTheLinkRule)
{
    // Root's file that anyone may read, which root's own link leads to.
    const fs::path roots = mDir.Path() / "roots";
    fs::create_directories(roots);
    WriteFile(roots / "public", "root's public bytes");
    // Root's clean tree for the bundle's other items, and its pak file.
    const fs::path clean = mDir.Path() / "clean", pak = mDir.Path() / "Example.pak";
    fs::create_directories(clean);
    WriteFile(clean / "f", "clean");
    WriteFile(pak, "pak");
    const fs::path tree = mDir.Path() / "tree", out = mDir.Path() / "out";
    // The other user's folder outside the tree, with its link up to root's folder.
    const fs::path theirs = mDir.Path() / "theirs";
    fs::create_directories(theirs);
    fs::create_directory_symlink(mDir.Path(), theirs / "up");
    OwnAll(theirs);
    const std::string otherOwner =
        ": a symbolic link of another user (uid " + std::to_string(NobodyUid()) + "), not followed";
    const std::string othersMayWrite =
        ": a symbolic link in a folder another user may write, not followed";
    struct Case {
        const char* what;
        std::string link; // below the tree, in the other user's folder or in root's "mine"
        fs::path target;
        uid_t owner;
        std::string refusal; // the name the refusal names and its words; empty when followed
    };
    const std::vector<Case> cases = {
        {"the other user's link to root's file", "b", mRootOnly / gSecretName, NobodyUid(),
         "b" + otherOwner},
        {"the other user's link to root's folder", "b", mRootOnly, NobodyUid(), "b" + otherOwner},
        {"root's link in the other user's folder", "b", mRootOnly / gSecretName, 0,
         "b" + othersMayWrite},
        {"root's link in root's folder, through the other user's link", "mine/c",
         theirs / "up" / "root-only" / gSecretName, 0, "up" + otherOwner},
        {"root's link in root's folder", "mine/c", roots / "public", 0, ""},
        {"root's link in root's folder, to root's folder", "mine/c", roots, 0, ""},
    };
    for (const char* command : {"create", "bundle"}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(command) + ": " + c.what);
            // The other user's tree, with a file of its own and a folder of root's in it that
            // nobody else may write.
            fs::remove_all(tree);
            fs::remove_all(out);
            fs::create_directories(tree / "mine");
            fs::create_directories(out);
            WriteFile(tree / "a", "the other user's bytes");
            OwnAll(tree);
            ASSERT_EQ(lchown((tree / "mine").c_str(), 0, 0), 0);
            fs::create_symlink(c.target, tree / c.link);
            ASSERT_EQ(lchown((tree / c.link).c_str(), c.owner, c.owner == 0 ? 0 : NobodyGid()), 0);
            const fs::path archive = out / "x.pak";
            std::vector<std::string> arguments = {command, "-L", archive.string()};
            if (std::string(command) == "create") {
                arguments.push_back(tree.string());
            } else {
                arguments.insert(arguments.end(),
                                 {"Example", "--vpa", tree.string(), "--pak", pak.string()});
                for (const char* kind : {"vst", "component", "dpm"})
                    arguments.insert(arguments.end(), {std::string("--") + kind, clean.string()});
            }
            const ProgramResult result = Zurpak(arguments, Limited());
            for (const std::string* output : {&result.mStdout, &result.mStderr}) {
                EXPECT_EQ(output->find(gSecret), std::string::npos) << *output;
                EXPECT_EQ(output->find(gSecretName), std::string::npos) << *output;
            }
            EXPECT_EQ(Tree(mRootOnly), mRootOnlyBefore);
            if (c.refusal.empty()) {
                EXPECT_EQ(result.mStatus, 0) << result.mStderr;
                EXPECT_NE(ReadFile(archive).find("root's public bytes"), std::string::npos);
            } else {
                EXPECT_EQ(result.mStatus, 1);
                EXPECT_EQ(result.mStdout, "");
                EXPECT_EQ(result.mStderr,
                          "zurpak: " + (tree / c.link).string() + ": " + c.refusal + "\n");
                EXPECT_TRUE(fs::is_empty(out));
            }
        }
    }
}
