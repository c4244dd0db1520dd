// What the tools make is never more open than 0644 for a file and 0755 for a folder, and carries
// no access-list entry, whatever umask their caller runs them with and whatever default list the
// folder they make it in hands on: another user who made that folder first, in a shared sticky
// folder, and gave it a default list granting them write, could otherwise rewrite an archive or
// what was extracted from one.
#include "ProductSupport.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#if defined(__linux__)
#include <sys/xattr.h>
#endif

#include <iomanip>
#include <sstream>

using namespace ZurTest;

namespace {

bool HasAccessList(const fs::path& path)
{
#if defined(__linux__)
    for (const char* list : {"system.posix_acl_access", "system.posix_acl_default"})
        if (lgetxattr(path.c_str(), list, nullptr, 0) >= 0)
            return true;
#else
    (void)path;
#endif
    return false;
}

// What to look for beside a mode more open than 0644 or 0755.
enum class Lists { Count, Ignore };

// What is wrong with the file or folder: more open than 0644 or 0755, an access list; empty for
// nothing.
std::string Fault(const fs::path& path, Lists lists)
{
    struct stat status {};
    if (lstat(path.c_str(), &status) != 0)
        return path.string() + ": missing";
    const mode_t allowed = S_ISDIR(status.st_mode) ? 0755 : 0644;
    std::ostringstream fault;
    if ((status.st_mode & 07777 & ~allowed) != 0)
        fault << " mode " << std::oct << std::setw(4) << std::setfill('0')
              << (status.st_mode & 07777);
    if (lists == Lists::Count && HasAccessList(path))
        fault << " an access list";
    return fault.str().empty() ? "" : path.string() + ":" + fault.str();
}

// The faults of everything below `folder` but the folder `standing`, which was there before the
// run; `looked` counts the entries looked at.
std::vector<std::string> Faults(const fs::path& folder, Lists lists, int& looked,
                                const fs::path& standing = {})
{
    std::vector<std::string> faults;
    for (fs::recursive_directory_iterator it(folder), end; it != end; ++it) {
        if (it->path() == standing)
            continue;
        ++looked;
        if (std::string fault = Fault(it->path(), lists); !fault.empty())
            faults.push_back(fault);
    }
    return faults;
}

void WriteTree(const fs::path& root, const std::vector<TestEntry>& entries)
{
    for (const TestEntry& entry : entries) {
        if (entry.mPath.back() == '/') {
            fs::create_directories(root / entry.mPath);
            continue;
        }
        fs::create_directories((root / entry.mPath).parent_path());
        WriteFile(root / entry.mPath, entry.mData);
    }
}

// Where the tools make what they make, as their callers leave it.
struct Place {
    const char* what;
    // The folder carries a default list that grants nobody write.
    bool defaultList;
    // The umask the tool runs with.
    mode_t umask;
};

std::vector<Place> Places()
{
    std::vector<Place> places = {{"a caller's umask 000", false, 0}};
#if defined(__linux__)
    places.push_back({"a folder with another user's default list", true, 022});
    places.push_back({"both", true, 0});
#endif
    return places;
}

// A zurpak command, PLACE in its arguments standing for the place.
struct Command {
    const char* what;
    std::vector<std::string> arguments;
    // The archive it writes, which is exactly 0644; empty for none.
    std::string archive;
    // A folder that stands in the place before the run, made by the place's owner, for the run
    // to write into; empty for none.
    std::string standing;
};

class MadeModesTest : public InstallFixture {
protected:
    void SetUp() override
    {
        InstallFixture::SetUp();
        const Product product = SampleProduct();
        for (const char* kind : gBundleKinds)
            WriteTree(Source(kind), BundleOf(product, kind));
        WriteFile(Source("pak"), product.mPak);
        // A file straight in the folder extracted into, and others in folders that extract makes.
        WriteFile(
            mTreeArchive,
            MakeArchive({{"top", "t"}, {"Contents/Info.plist", "p"}, {"Contents/MacOS/", ""}}));
    }

    std::string Source(const std::string& kind) const
    {
        return (mDir.Path() / "source" / ("Example." + kind)).string();
    }

    // A fresh folder for the tool to make things in, as `place` says.
    fs::path MakePlace(const Place& place) const
    {
        const fs::path folder = mDir.Path() / "shared" / "place";
        fs::remove_all(folder);
        fs::create_directories(folder);
        if (place.defaultList)
            GrantWriteByAccessList(folder, NobodyUid(), AccessListKind::Default);
        return folder;
    }

    // Runs the command in a fresh place and returns the faults of what it made there.
    std::vector<std::string> FaultsOfRun(const Place& place, const Command& command,
                                         int& looked) const
    {
        const fs::path folder = MakePlace(place);
        if (!command.standing.empty())
            fs::create_directories(folder / command.standing);
        std::vector<std::string> arguments;
        for (const std::string& argument : command.arguments)
            arguments.push_back(
                argument.rfind("PLACE", 0) == 0 ? folder.string() + argument.substr(5) : argument);
        ProgramOptions options;
        options.mUmask = place.umask;
        const ProgramResult result = Zurpak(arguments, options);
        EXPECT_EQ(result.mStatus, 0) << result.mStderr;
        struct stat status {};
        if (!command.archive.empty()) {
            EXPECT_EQ(lstat((folder / command.archive).c_str(), &status), 0);
            EXPECT_EQ(status.st_mode & 07777u, 0644u);
        }
        const fs::path standing = command.standing.empty() ? "" : folder / command.standing;
        return Faults(folder, Lists::Count, looked, standing);
    }

    fs::path mTreeArchive = mDir.Path() / "tree.pak";
};

} // namespace

// zurpak create and bundle write the archive, and zurpak extract makes a new folder in the place,
// or writes into the place itself and into a folder already there: nothing made has an access
// list or a mode beyond 0644 or 0755, and an archive is exactly 0644.
TEST_F(MadeModesTest, NothingZurpakMakesIsMoreOpenThanItsModeOrCarriesAList)
{
    const std::string archive = mTreeArchive.string();
    const std::vector<Command> commands = {
        {"create", {"create", "PLACE/a.pak", Source("vst")}, "a.pak", ""},
        {"bundle",
         {"bundle", "PLACE/Example", "Example", "--vpa", Source("vpa"), "--pak", Source("pak"),
          "--vst", Source("vst"), "--component", Source("component"), "--dpm", Source("dpm")},
         "Example",
         ""},
        {"extract into a new folder", {"extract", archive, "PLACE/new"}, "", ""},
        {"extract into the place", {"extract", archive, "PLACE"}, "", ""},
        {"extract into the place and a folder there",
         {"extract", archive, "PLACE"},
         "",
         "Contents"},
    };
    for (const Place& place : Places())
        for (const Command& command : commands) {
            SCOPED_TRACE(std::string(command.what) + " in " + place.what);
            int looked = 0;
            EXPECT_EQ(FaultsOfRun(place, command, looked), std::vector<std::string>());
            EXPECT_GE(looked, command.archive.empty() ? 3 : 1);
        }
}

// zurinstall into fresh prefixes under umask 000, its archive in a plain folder and in one with
// another user's default list, which the system lets take the umask's place in the staging folder
// made there: no item, file or folder, nor the log is more open than 0644 or 0755. (What such a
// list leaves on the staging folder and what is made in it is the staging folder's own matter.)
TEST_F(MadeModesTest, NothingZurinstallInstallsIsMoreOpenThanItsMode)
{
    const Product product = SampleProduct();
    for (const bool defaultList : {false, true}) {
#if !defined(__linux__)
        if (defaultList)
            continue;
#endif
        SCOPED_TRACE(defaultList ? "a default list on the archive's folder" : "a plain folder");
        fs::remove_all(mInst);
        fs::create_directories(mInst);
        WriteFile(mArchive, ProductArchive(product));
        if (defaultList)
            GrantWriteByAccessList(mInst, NobodyUid(), AccessListKind::Default);
        for (const char* kind : gKinds) {
            fs::remove_all(mTarget / kind);
            fs::create_directories(mTarget / kind);
        }
        ProgramOptions options;
        options.mUmask = 0;
        options.mTimeLimit = 60;
        const ProgramResult result = Install(Arguments(), options);
        ASSERT_EQ(result.mStatus, 0) << result.mStderr;
        ExpectInstalled(product);
        int looked = 0;
        std::vector<std::string> tooOpen;
        for (const char* kind : gKinds)
            for (const std::string& fault : Faults(mTarget / kind, Lists::Ignore, looked))
                tooOpen.push_back(fault);
        EXPECT_EQ(tooOpen, std::vector<std::string>());
        EXPECT_GT(looked, 20);
    }
}
