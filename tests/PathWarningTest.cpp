// What zurinstall makes of the paths it is given, by plain concatenation, that its caller rarely
// means: said before it works by zurinstall, and of the archive's file name by zurpak's bundle
// and check too, in the same words. Codes, standard output and the log stay as they were.
#include "ProductSupport.h"

#include <gtest/gtest.h>

#include <set>

using namespace ZurTest;

namespace {

// The file with its bytes, and the folders on the way to it.
void Put(const fs::path& path, const std::string& bytes)
{
    fs::create_directories(path.parent_path());
    WriteFile(path, bytes);
}

class PathWarningTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        for (const char* kind : {"vpa", "vst", "component", "dpm"})
            Put(Path(std::string("src/Example.") + kind) / "Contents" / "Info.plist", kind);
        Put(Path("src/Example.pak"), "pak");
        fs::create_directories(Path("inst"));
        for (const char* kind : gKinds)
            fs::create_directories(Path("target") / kind);
    }

    fs::path Path(const std::string& name) const { return mDir.Path() / name; }

    std::vector<std::string> Bundle(const std::string& archive, const std::string& base) const
    {
        std::vector<std::string> arguments = {"bundle", archive, base};
        for (const char* kind : gKinds)
            arguments.insert(arguments.end(), {std::string("--") + kind,
                                               Path(std::string("src/Example.") + kind).string()});
        return arguments;
    }

    // zurinstall's seven arguments, each prefix `kind/` unless listed in `withoutSlash`.
    std::vector<std::string> Install(const std::string& archive, const std::string& base,
                                     const std::set<std::string>& withoutSlash = {}) const
    {
        std::vector<std::string> arguments = {archive, base};
        for (const char* kind : gKinds)
            arguments.push_back((Path("target") / kind).string() +
                                (withoutSlash.count(kind) ? "" : "/"));
        return arguments;
    }

    TempDir mDir;
};

} // namespace

// Each archive name of another length than 7 bytes stages elsewhere than "BASENAME Temporary/"
// beside it: bundle and check warn, naming the staging folder, and so does zurinstall, which then
// installs as ever and leaves no staging folder. README's own examples are two of them.
TEST_F(PathWarningTest, AnArchiveNameNotSevenBytesLongIsSaidWhereItBites)
{
    struct Case {
        const char* archive;
        const char* base;
        // Where zurinstall stages, below the test's folder; none for a 7-byte name.
        const char* staging;
        bool outside;
    };
    const std::vector<Case> cases = {
        {"inst/Example", "Example", nullptr, false},
        {"inst/Foo", "Foo", "iFoo Temporary/", true},
        {"inst/Acme", "Acme", "inAcme Temporary/", true},
        {"inst/MyProduct", "MyProduct", "inst/MyMyProduct Temporary/", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.archive);
        const std::string archive = Path(c.archive).string();
        const std::string name = fs::path(c.archive).filename().string();
        const std::string said =
            c.staging ? "the archive's file name is " + std::to_string(name.size()) +
                            " bytes, not 7: " + archive + ": the staging folder is " +
                            Path(c.staging).string() +
                            (c.outside ? ", outside the archive's folder" : "") + "\n"
                      : "";
        const std::string warned = c.staging ? "zurpak: warning: " + said : "";
        ProgramResult result = Zurpak(Bundle(archive, c.base));
        EXPECT_EQ(result.mStatus, 0);
        EXPECT_EQ(result.mStderr, warned);
        result = Zurpak({"check", archive});
        EXPECT_EQ(result.mStatus, 0);
        EXPECT_EQ(result.mStdout, archive + ": no problems found\n");
        EXPECT_EQ(result.mStderr, warned);
        result = RunProgram(ZUR_INSTALL_PATH, Install(archive, c.base));
        EXPECT_EQ(result.mStatus, 0);
        EXPECT_EQ(result.mStdout, "");
        EXPECT_EQ(result.mStderr, c.staging ? "zurinstall: " + said : "");
        EXPECT_EQ(ReadFile(Path("target/vpa") / (std::string(c.base) + ".log")), gSuccessLog);
        EXPECT_EQ(ReadFile(Path("target/vst") / (std::string(c.base) + ".vst") / "Contents" /
                           "Info.plist"),
                  "vst");
        if (c.staging) {
            EXPECT_FALSE(fs::exists(Path(c.staging)));
        }
    }
    // A path shorter than 7 bytes names no staging folder at all.
    ProgramOptions inInst;
    inInst.mWorkingDirectory = Path("inst").string();
    const std::string said = "the archive's file name is 3 bytes, not 7: Foo: zurinstall installs "
                             "nothing from a path shorter than 7 bytes\n";
    ProgramResult result = Zurpak(Bundle("Foo", "Foo"), inInst);
    EXPECT_EQ(result.mStatus, 0);
    EXPECT_EQ(result.mStderr, "zurpak: warning: " + said);
    result = RunProgram(ZUR_INSTALL_PATH, Install("Foo", "Foo"), inInst);
    EXPECT_EQ(result.mStatus, 12);
    EXPECT_EQ(result.mStdout, "Bad archive path");
    EXPECT_EQ(result.mStderr, "zurinstall: " + said);
    EXPECT_EQ(ReadFile(Path("target/vpa/Foo.log")), LogBytes("-Bad archive path-"));
}

// A prefix without its final "/" puts its item beside the folder it names: zurinstall says so of
// each, and of the log after the vpa prefix, before it installs there as ever.
TEST_F(PathWarningTest, APrefixWithoutItsFinalSlashIsSaidBeforeTheRun)
{
    const std::string archive = Path("inst/Example").string();
    ASSERT_EQ(Zurpak(Bundle(archive, "Example")).mStatus, 0);
    const ProgramResult result =
        RunProgram(ZUR_INSTALL_PATH, Install(archive, "Example", {"vpa", "vst"}));
    EXPECT_EQ(result.mStatus, 0);
    EXPECT_EQ(result.mStdout, "");
    const std::string vpa = Path("target/vpa").string(), vst = Path("target/vst").string();
    EXPECT_EQ(result.mStderr,
              "zurinstall: a prefix without a final \"/\": " + vpa + ": the vpa item becomes " +
                  vpa + "Example.vpa and the log " + vpa + "Example.log, not " + vpa +
                  "/Example.vpa and " + vpa + "/Example.log\n" +
                  "zurinstall: a prefix without a final \"/\": " + vst + ": the vst item becomes " +
                  vst + "Example.vst, not " + vst + "/Example.vst\n");
    EXPECT_EQ(ReadFile(vpa + "Example.log"), gSuccessLog);
    EXPECT_EQ(ReadFile(fs::path(vst + "Example.vst") / "Contents" / "Info.plist"), "vst");
    EXPECT_TRUE(fs::is_empty(Path("target/vst")));
}
