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

// A scene's name and how to make it in a folder, with the other user's folder beside it.
using SceneRow =
    std::pair<const char*, std::function<Scene(const fs::path& folder, const fs::path& spare)>>;

class ZurpakSecurityTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ZUR_SKIP_UNLESS_ROOT("these tests run zurpak as root and the other user as nobody");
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

    // The rows of AnotherUserSwappingNamesNeverWins: each makes its scene in `folder`, with the
    // other user's folder `spare` beside it.
    std::vector<SceneRow> SwappingRows() const;
    Scene VerifyFifoScene(const fs::path& folder, const fs::path& spare) const;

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

// An installed vpa bundle of many files of one folder, so that one of them is met in the act,
// each swapped with a FIFO of the other user's in `spare`.
Scene ZurpakSecurityTest::VerifyFifoScene(const fs::path& folder, const fs::path& spare) const
{
    Product product = SampleProduct();
    product.mVpa.clear();
    for (int index = 0; index < 16; ++index)
        product.mVpa.push_back({"Contents/f" + std::to_string(index), "the same bytes"});
    const std::vector<std::string> arguments = InstallForVerify(folder, product);
    Scene scene{{}, [arguments] { return Zurpak(arguments, Limited()); }, ComparisonEndsWell};
    for (const TestEntry& entry : product.mVpa) {
        const fs::path fifo = spare / ("fifo" + std::to_string(scene.mSwaps.size()));
        EXPECT_EQ(mkfifo(fifo.c_str(), 0600), 0);
        Own(fifo);
        scene.mSwaps.push_back(
            {(folder / "vpa" / "Example.vpa" / entry.mPath).string(), fifo.string()});
    }
    return scene;
}

std::vector<SceneRow> ZurpakSecurityTest::SwappingRows() const
{
    return {
        {"verify, the destination folder swapped with a link to a folder only root may read: "
         "never followed",
         [this](const fs::path& folder, const fs::path& spare) {
             const std::vector<std::string> arguments = InstallForVerify(folder, SampleProduct());
             fs::create_directory_symlink(mRootOnly, spare / "link");
             Own(spare / "link");
             return Scene{{{(folder / "vpa" / "Example.vpa").string(), (spare / "link").string()}},
                          [arguments] { return Zurpak(arguments, Limited()); },
                          ComparisonEndsWell};
         }},
        {"verify, files below the destination swapped with FIFOs: cannot be read, never blocks",
         [this](const fs::path& folder, const fs::path& spare) {
             return VerifyFifoScene(folder, spare);
         }},
        {"create, a file of the tree swapped with a link to a file only root may read: never "
         "read through",
         [this](const fs::path& folder, const fs::path& spare) {
             fs::create_symlink(mRootOnly / gSecretName, spare / "other");
             return PackingScene(folder, spare / "other");
         }},
        {"create, a file of the tree swapped with a FIFO: refused, never blocks",
         [](const fs::path& folder, const fs::path& spare) {
             EXPECT_EQ(mkfifo((spare / "other").c_str(), 0600), 0);
             return PackingScene(folder, spare / "other");
         }},
        {"extract into a name in a sticky folder, the other user's link to root's folder "
         "swapped with one to its own: "
         "neither followed",
         [](const fs::path& folder, const fs::path& spare) {
             fs::create_directory_symlink(spare / "own", spare / "other");
             return ExtractScene(
                 folder, spare,
                 [dir = (folder / "sticky" / "dir").string()](const ProgramResult& result) {
                     EXPECT_EQ(result.mStatus, 1);
                     EXPECT_EQ(result.mStdout, "");
                     EXPECT_EQ(result.mStderr,
                               "zurpak: " + dir + ": dir: a symbolic link of another user (uid " +
                                   std::to_string(NobodyUid()) + "), not followed\n");
                 });
         }},
        {"extract into a name in a sticky folder, the other user's folder swapped with its "
         "link to root's folder: "
         "the link never followed",
         [](const fs::path& folder, const fs::path& spare) {
             fs::create_directories(spare / "other");
             return ExtractScene(folder, spare, EndsWell);
         }},
    };
}

} // namespace

TEST_F(ZurpakSecurityTest, AnotherUserSwappingNamesNeverWins)
{
    // Each row stages its scene in a folder of its own, with a folder of the other user's beside
    // it for the forms it swaps in.
    const std::vector<SceneRow> rows = SwappingRows();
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

namespace {

// Root's folder, which anyone may read, with the files an archive would replace (`roots`),
// root's folder for archives (`out`), the same tree installed by zurinstall in a folder of
// root's, the other user's folder with its links to root's folders, and what the commands are
// given.
struct LinkScene {
    explicit LinkScene(const fs::path& dir)
        : roots(dir / "roots"), out(dir / "out"), installed(dir / "installed"),
          product(dir / "Example"), prefix(installed.string() + "/"), theirs(dir / "theirs"),
          archive(dir / "a.pak"), foreign(dir / "foreign.pak"), inner(dir / "inner.pak"),
          tree(dir / "tree"), pak(dir / "Example.pak")
    {
    }

    fs::path roots, out, installed, product;
    std::string prefix;
    fs::path theirs, archive;
    // What extract would write over root's files.
    fs::path foreign;
    fs::path inner, tree, pak;
};

// Root's folder and root's folder for archives, made afresh for each case.
void StageRoots(const LinkScene& scene)
{
    fs::remove_all(scene.roots);
    fs::remove_all(scene.out);
    fs::create_directories(scene.roots / "inner");
    WriteFile(scene.roots / "target", "root's file");
    WriteFile(scene.roots / "inner" / "target", "root's inner file");
    fs::create_directories(scene.out);
}

// Everything of the scene, `up` in the other user's folder leading to `dir`, the folder that
// holds it.
void PlantLinkScene(const LinkScene& scene, const fs::path& dir, const fs::path& rootOnly)
{
    StageRoots(scene);
    fs::create_directories(scene.installed);
    WriteFile(scene.product, ProductArchive(SampleProduct()));
    const std::string& prefix = scene.prefix;
    ASSERT_EQ(RunProgram(ZUR_INSTALL_PATH, {scene.product.string(), "Example", prefix, prefix,
                                            prefix, prefix, prefix})
                  .mStatus,
              0);
    fs::remove(scene.installed / "Example.log");
    fs::create_directories(scene.theirs);
    Own(scene.theirs);
    for (const auto& [name, target] :
         std::vector<std::pair<std::string, fs::path>>{{"to-roots", scene.roots},
                                                       {"to-secret", rootOnly},
                                                       {"up", dir},
                                                       {"to-installed", scene.installed}}) {
        fs::create_directory_symlink(target, scene.theirs / name);
        Own(scene.theirs / name);
    }
    WriteFile(scene.archive,
              MakeArchive({{"target", "root's file"}, {"inner/target", "root's inner file"}}));
    WriteFile(scene.foreign, MakeArchive({{"target", "the other user's bytes"},
                                          {"inner/target", "the other user's bytes"}}));
    WriteFile(scene.inner, MakeArchive({{"target", "root's inner file"}}));
    fs::create_directories(scene.tree);
    WriteFile(scene.tree / "f", "root's own tree");
    WriteFile(scene.pak, "pak");
}

// A command given a path through the other user's link, its exit code, and the name of the link
// the refusal names.
struct LinkCase {
    const char* what;
    std::vector<std::string> arguments;
    int status;
    std::string link;
};

std::vector<LinkCase> LinkCases(const LinkScene& scene)
{
    const fs::path& theirs = scene.theirs;
    const std::string via = (theirs / "to-installed").string() + "/";
    std::vector<std::string> bundle = {"bundle", (theirs / "to-roots" / "target").string(),
                                       "Example", "--pak", scene.pak.string()};
    for (const char* kind : {"vpa", "vst", "component", "dpm"})
        bundle.insert(bundle.end(), {std::string("--") + kind, scene.tree.string()});
    const std::string foreign = scene.foreign.string(), made = (scene.out / "a.pak").string();
    return {
        {"extract into the link",
         {"extract", foreign, (theirs / "to-roots").string()},
         1,
         "to-roots"},
        {"extract below the link",
         {"extract", foreign, (theirs / "up" / "roots").string()},
         1,
         "up"},
        {"extract into a folder to make below the link",
         {"extract", foreign, (theirs / "up" / "roots" / "new").string()},
         1,
         "up"},
        {"create from the link", {"create", made, (theirs / "to-secret").string()}, 1, "to-secret"},
        {"create from below the link",
         {"create", made, (theirs / "up" / "root-only").string()},
         1,
         "up"},
        {"create into the link's folder",
         {"create", (theirs / "to-roots" / "target").string(), scene.tree.string()},
         1,
         "to-roots"},
        {"bundle into the link's folder", bundle, 1, "to-roots"},
        {"compare with the link",
         {"compare", scene.archive.string(), (theirs / "to-roots").string()},
         2,
         "to-roots"},
        {"compare with a folder below the link",
         {"compare", scene.inner.string(), (theirs / "up" / "roots" / "inner").string()},
         2,
         "up"},
        {"verify through the link",
         {"verify", scene.product.string(), "Example", via, via, via, via, via},
         2,
         "to-installed"},
    };
}

} // namespace

// The other user points a path it may name, a folder of its own on the way or the last name, at
// root's things by a link of its own. No command follows it: extract writes nothing of the
// archive over root's file, create packs nothing of root's and replaces no file of root's through
// the archive's folder, and compare and verify do not judge root's tree as if it were the one
// named. Each refusal names the link.
TEST_F(ZurpakSecurityTest, AnotherUsersLinkOnTheWayLeadsNoCommandToRootsThings)
{
    const LinkScene scene(mDir.Path());
    ASSERT_NO_FATAL_FAILURE(PlantLinkScene(scene, mDir.Path(), mRootOnly));
    const TreeMap rootsBefore = Tree(scene.roots), installedBefore = Tree(scene.installed);
    for (const LinkCase& c : LinkCases(scene)) {
        SCOPED_TRACE(c.what);
        StageRoots(scene);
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
        EXPECT_EQ(Tree(scene.roots), rootsBefore);
        EXPECT_EQ(Tree(scene.installed), installedBefore);
        EXPECT_EQ(Tree(mRootOnly), mRootOnlyBefore);
        EXPECT_TRUE(fs::is_empty(scene.out));
        EXPECT_EQ(Tree(scene.theirs).size(), 4u);
    }
    // The same commands given root's own paths do follow them: the scene itself is sound.
    StageRoots(scene);
    EXPECT_EQ(Zurpak({"compare", scene.archive.string(), scene.roots.string()}).mStatus, 0);
    EXPECT_EQ(Zurpak({"compare", scene.inner.string(), (scene.roots / "inner").string()}).mStatus,
              0);
    const std::string& prefix = scene.prefix;
    EXPECT_EQ(Zurpak({"verify", scene.product.string(), "Example", prefix, prefix, prefix, prefix,
                      prefix})
                  .mStatus,
              0);
}

namespace {

// A link the other user's tree holds at `link` (below the tree, in the other user's folder or in
// root's "mine"), whom it belongs to, and the name the refusal names and its words; empty when
// the link is followed.
struct DereferenceCase {
    const char* what;
    std::string link;
    fs::path target;
    uid_t owner;
    std::string refusal;
};

// `theirs` is the other user's folder outside the tree, with its link "up" to root's folder;
// `roots` holds root's file "public" that anyone may read.
std::vector<DereferenceCase> DereferenceCases(const fs::path& theirs, const fs::path& roots,
                                              const fs::path& rootOnly)
{
    const std::string otherOwner =
        ": a symbolic link of another user (uid " + std::to_string(NobodyUid()) + "), not followed";
    const std::string othersMayWrite =
        ": a symbolic link in a folder another user may write, not followed";
    return {
        {"the other user's link to root's file", "b", rootOnly / gSecretName, NobodyUid(),
         "b" + otherOwner},
        {"the other user's link to root's folder", "b", rootOnly, NobodyUid(), "b" + otherOwner},
        {"root's link in the other user's folder", "b", rootOnly / gSecretName, 0,
         "b" + othersMayWrite},
        {"root's link in root's folder, through the other user's link", "mine/c",
         theirs / "up" / "root-only" / gSecretName, 0, "up" + otherOwner},
        {"root's link in root's folder", "mine/c", roots / "public", 0, ""},
        {"root's link in root's folder, to root's folder", "mine/c", roots, 0, ""},
    };
}

// The create or bundle command that packs `tree` into `archive`, storing what its links lead to
// outside the tree too (--follow-outside, which -L alone refuses); a bundle takes its other items
// from `clean` and its pak file from `pak`.
std::vector<std::string> DereferencingCommand(const std::string& command, const fs::path& archive,
                                              const fs::path& tree, const fs::path& clean,
                                              const fs::path& pak)
{
    std::vector<std::string> arguments = {command, "--follow-outside", archive.string()};
    if (command == "create") {
        arguments.push_back(tree.string());
    } else {
        arguments.insert(arguments.end(),
                         {"Example", "--vpa", tree.string(), "--pak", pak.string()});
        for (const char* kind : {"vst", "component", "dpm"})
            arguments.insert(arguments.end(), {std::string("--") + kind, clean.string()});
    }
    return arguments;
}

} // namespace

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
    for (const char* command : {"create", "bundle"}) {
        for (const DereferenceCase& c : DereferenceCases(theirs, roots, mRootOnly)) {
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
            const fs::path archive = out / "Product";
            const ProgramResult result =
                Zurpak(DereferencingCommand(command, archive, tree, clean, pak), Limited());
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

namespace {

// The other user's folder `theirs`, with its tree, in which root's secret is hard-linked at "s"
// beside a file of its own (root makes the link here, as any user may on macOS, and on Linux
// without fs.protected_hardlinks); the other user's tree of its own file linked twice; its tree
// with a folder of root's that nobody else may write, holding a second link of root's file; a
// tree of root's leading to "s" by root's own link; root's folder for archives; the archives
// that hold the other user's guess at the secret, and its own tree.
struct HardLinkScene {
    explicit HardLinkScene(const fs::path& dir)
        : theirs(dir / "theirs"), tree(theirs / "tree"), ownTree(theirs / "own"),
          mixed(theirs / "mixed"), linking(dir / "linking"), out(dir / "out"),
          archive(out / "Product"), guess(dir / "guess.pak"), own(dir / "own.pak"),
          mixedArchive(dir / "mixed.pak"), clean(dir / "clean"), pak(dir / "Example.pak")
    {
    }

    fs::path theirs, tree, ownTree, mixed, linking, out, archive, guess, own, mixedArchive, clean,
        pak;
};

// The secret with its last byte guessed wrong: of the same size, differing at its last byte.
std::string Guess()
{
    return gSecret.substr(0, gSecret.size() - 1) + "?";
}

void PlantHardLinkScene(const HardLinkScene& scene, const fs::path& secret)
{
    fs::create_directories(scene.tree);
    WriteFile(scene.tree / "a", "the other user's bytes");
    fs::create_directories(scene.ownTree);
    WriteFile(scene.ownTree / "own", "the other user's own bytes");
    fs::create_hard_link(scene.ownTree / "own", scene.ownTree / "own-too");
    fs::create_directories(scene.mixed);
    OwnAll(scene.theirs);
    fs::create_hard_link(secret, scene.tree / "s");
    // Root's folder in the other user's tree, which only root may write.
    fs::create_directories(scene.mixed / "mine");
    WriteFile(scene.mixed / "mine" / "public", "root's public bytes");
    fs::create_hard_link(scene.mixed / "mine" / "public", scene.mixed / "mine" / "public-too");
    fs::create_directories(scene.linking);
    fs::create_symlink(scene.tree / "s", scene.linking / "c");
    fs::create_directories(scene.out);
    fs::create_directories(scene.clean);
    WriteFile(scene.clean / "f", "clean");
    WriteFile(scene.pak, "pak");
    WriteFile(scene.guess, MakeArchive({{"a", "the other user's bytes"}, {"s", Guess()}}));
    WriteFile(scene.own, MakeArchive({{"own", "the other user's own bytes"},
                                      {"own-too", "the other user's own bytes"}}));
    WriteFile(scene.mixedArchive, MakeArchive({{"mine/public", "root's public bytes"},
                                               {"mine/public-too", "root's public bytes"}}));
}

// A command, what it must answer, and what the archive it writes must hold (nothing written when
// empty).
struct HardLinkCase {
    const char* what;
    std::vector<std::string> arguments;
    int status;
    std::string out, err, packed;
};

// The bundle command that packs `vpa` and the pak file `pak`, the other items from `clean`.
std::vector<std::string> BundleOf(const HardLinkScene& scene, const fs::path& vpa,
                                  const fs::path& pak)
{
    std::vector<std::string> arguments = {
        "bundle", scene.archive.string(), "Example", "--vpa", vpa.string(), "--pak", pak.string()};
    for (const char* kind : {"vst", "component", "dpm"})
        arguments.insert(arguments.end(), {std::string("--") + kind, scene.clean.string()});
    return arguments;
}

std::vector<HardLinkCase> HardLinkCases(const HardLinkScene& scene)
{
    const std::string notRead = ": a hard link of another user's file, not read\n";
    const std::string twice = "zurpak: warning: the archive keeps no hard link: 2 names that share "
                              "their file with another are each stored, and installed, in full: ";
    const std::string archive = scene.archive.string(), tree = scene.tree.string(),
                      s = (scene.tree / "s").string();
    return {
        {"create", {"create", archive, tree}, 1, "", "zurpak: " + s + notRead, ""},
        {"create --follow-outside, through root's own link to it",
         {"create", "--follow-outside", archive, scene.linking.string()},
         1,
         "",
         "zurpak: " + (scene.linking / "c").string() + notRead,
         ""},
        {"bundle", BundleOf(scene, scene.tree, scene.pak), 1, "", "zurpak: " + s + notRead, ""},
        {"bundle, as the pak file", BundleOf(scene, scene.clean, scene.tree / "s"), 1, "",
         "zurpak: " + s + notRead, ""},
        {"compare with the archive that holds the guess",
         {"compare", scene.guess.string(), tree},
         1,
         s + notRead + tree + ": 1 difference\n",
         "",
         ""},
        {"create, the other user's own file linked twice in its folder",
         {"create", archive, scene.ownTree.string()},
         0,
         "",
         twice + (scene.ownTree / "own").string() + ", " + (scene.ownTree / "own-too").string() +
             "\n",
         "the other user's own bytes"},
        {"compare, the same",
         {"compare", scene.own.string(), scene.ownTree.string()},
         0,
         scene.ownTree.string() + ": matches\n",
         "",
         ""},
        {"create, root's file linked twice in root's folder in the other user's tree",
         {"create", archive, scene.mixed.string()},
         0,
         "",
         twice + (scene.mixed / "mine" / "public").string() + ", " +
             (scene.mixed / "mine" / "public-too").string() + "\n",
         "root's public bytes"},
        {"compare, root's file linked twice in root's folder in the other user's tree",
         {"compare", scene.mixedArchive.string(), scene.mixed.string()},
         0,
         scene.mixed.string() + ": matches\n",
         "",
         ""},
    };
}

} // namespace

// The other user hard-links root's secret into its own tree, where root packs or compares it. No
// command reads it there: create and bundle fail naming it and write no archive, and compare
// tells that it is a link it did not read, and nothing of where the guess went wrong. A file
// only its owner or root could have linked where it stands is read as any file.
TEST_F(ZurpakSecurityTest, AnotherUsersHardLinkOfRootsFileIsNeverRead)
{
    const HardLinkScene scene(mDir.Path());
    ASSERT_NO_FATAL_FAILURE(PlantHardLinkScene(scene, mRootOnly / gSecretName));
    const TreeMap theirsBefore = Tree(scene.theirs);
    for (const HardLinkCase& c : HardLinkCases(scene)) {
        SCOPED_TRACE(c.what);
        fs::remove(scene.archive);
        const ProgramResult result = Zurpak(c.arguments, Limited());
        EXPECT_EQ(result.mStatus, c.status);
        EXPECT_EQ(result.mStdout, c.out);
        EXPECT_EQ(result.mStderr, c.err);
        if (c.packed.empty())
            EXPECT_TRUE(fs::is_empty(scene.out));
        else
            EXPECT_NE(ReadFile(scene.archive).find(c.packed), std::string::npos);
        EXPECT_EQ(ReadFile(scene.archive).find(gSecret), std::string::npos);
        EXPECT_EQ(Tree(scene.theirs), theirsBefore);
        EXPECT_EQ(Tree(mRootOnly), mRootOnlyBefore);
    }
}

// The same in verify: root's secret hard-linked at a file of the installed vpa bundle, which
// the other user owns, and at the pak file, in a folder anyone may write, where the archive holds
// a guess of it. Each is told as a link not read, and nothing of where the guess went wrong.
TEST_F(ZurpakSecurityTest, VerifyTellsNothingOfAnotherUsersHardLinkOfRootsFile)
{
    Product product = SampleProduct();
    product.mVpa.push_back({"Contents/s", Guess()});
    product.mPak = Guess();
    const fs::path folder = mDir.Path() / "installed";
    fs::create_directories(folder);
    const std::vector<std::string> arguments = InstallForVerify(folder, product);
    const fs::path vpa = folder / "vpa" / "Example.vpa", pak = folder / "pak" / "Example.pak";
    for (const fs::path& path : {vpa / "Contents" / "s", pak}) {
        fs::remove(path);
        fs::create_hard_link(mRootOnly / gSecretName, path);
    }
    const ProgramResult result = Zurpak(arguments, Limited());
    const std::string notRead = ": a hard link of another user's file, not read\n";
    EXPECT_EQ(result.mStatus, 1);
    EXPECT_EQ(result.mStdout, "vpa: " + (vpa / "Contents" / "s").string() + notRead +
                                  "vpa: 1 difference\npak: " + pak.string() + notRead +
                                  "pak: 1 difference\nvst: matches\ncomponent: matches\n"
                                  "dpm: matches\n");
    EXPECT_EQ(result.mStderr, "");
    EXPECT_EQ(Tree(mRootOnly), mRootOnlyBefore);
}
