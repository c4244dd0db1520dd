#include "installer/Installation.h"

#include "installer/Diagnostics.h"
#include "installer/Placement.h"
#include "installer/Polling.h"
#include "installer/PrepareItem.h"
#include "installer/Results.h"
#include "installer/Staging.h"
#include "installer/StatusLog.h"

#include "Fs/Descriptor.h"
#include "Fs/Durability.h"
#include "Fs/ErrorText.h"
#include "Fs/FileWindow.h"
#include "Fs/FolderEntry.h"
#include "Fs/OneWalk.h"
#include "Fs/Ownership.h"
#include "Fs/PathNames.h"

#include "Pak/Manager.h"

#include "Product/ForEachItemAtOnce.h"
#include "Product/PathPlan.h"
#include "Product/PathWarnings.h"
#include "Product/RemoveAside.h"
#include "Product/Version.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <exception>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <system_error>
#include <thread>
#include <unistd.h>

namespace Zur::Vorn::Installer {

using Product::gItemCount;
using Product::ItemPaths;
using Product::PathPlan;

namespace {

using Fs::ErrorText;
using Product::gLayout;

// The earlier items are removed while polling waits, on a thread a core: removal waits on the
// file system's metadata, not on the processor. The cap of 16 bounds what one run takes of a
// large machine, in threads and in the descriptors each thread holds open (the README's test
// command runs under 1,024); it was chosen, not measured as a limit of speed.
unsigned RemovalThreads()
{
    const unsigned cores = std::thread::hardware_concurrency();
    return cores == 0 ? 1 : cores > 16 ? 16 : cores;
}

// The product archive, opened once: every reader of the run reads it through this descriptor.
class ArchiveFile {
public:
    explicit ArchiveFile(Fs::Opened opened)
    {
        mFd = std::move(opened.mFd);
        mProblem = std::move(opened.mProblem);
        const struct stat& status = opened.mStatus;
        // What stood there instead of a regular file, in the run's words for it.
        if (S_ISDIR(status.st_mode))
            mProblem = ErrorText(EISDIR);
        else if (!mFd && status.st_mode != 0)
            mProblem = "not a regular file";
        if (!mFd)
            return;
        bool unread = true;
        if (const char* distrust = Fs::DistrustOfFile(mFd.Get(), status, geteuid()))
            mProblem = std::string(distrust) + ", not read";
        else if (unread = false; !Pak::Manager(Fs::FileWindow{mFd.Get()}).IsValid())
            mProblem = "not an archive of this format";
        // What is not a regular file of root's or the run's user, which nobody else may change,
        // is not read at all.
        if (unread)
            mFd.Reset();
    }

    Fs::FileWindow Window() const { return {mFd.Get()}; }
    const std::string& Problem() const { return mProblem; }

private:
    Fs::Descriptor mFd;
    std::string mProblem;
};

// An item a `zurpak remove` moved aside beside its destination, and was killed before it removed,
// was judged to go: it goes before the new item is placed, as the next remove would take it.
void ClearLeftoversOfRemove(const Fs::FolderEntry& destination)
{
    for (const Product::ClearedLeftover& leftover : Product::ClearRemoveLeftovers(destination)) {
        const std::string path = Fs::PathInside(destination.FolderPath(), leftover.mName) + "/";
        if (leftover.mError)
            Diagnose("cannot clear what a remove left", path, ErrorText(leftover.mError));
        else
            Diagnose("cleared what a remove left", path,
                     "a remove that did not finish had moved the item aside there");
    }
}

class Run {
public:
    Run(PathPlan& plan, StatusLog& log, mode_t newFileMode)
        : mPlan(plan), mLog(log), mNewFileMode(newFileMode)
    {
    }

    void Install()
    {
        // The staging folder is made beside the archive, in the folder the archive was read
        // from: another user who may rename folders on the way must not be able to have the
        // run read root's archive and stage in a folder of theirs.
        const Fs::FolderAndName place = Fs::SplitLastName(Fs::WithoutFinalSlash(mPlan.mStagingDir));
        Fs::OneWalk walk = Fs::OpenByOneWalk(place.mFolder, mPlan.mArchivePath, Fs::Wanted::File);
        // A person who mistyped the archive's path is told at once; the run goes on all the same.
        const ArchiveFile archive(std::move(walk.mPath));
        if (!archive.Problem().empty())
            Diagnose("", mPlan.mArchivePath, archive.Problem());
        std::unique_ptr<StagingFolder> staging;
        try {
            staging = std::make_unique<StagingFolder>(
                Fs::FolderEntry(std::move(walk.mFolder), place.mFolder, place.mName),
                mPlan.mStagingDir,
                [this](int leftover, const std::string& dir, const std::string& name) {
                    return KeepEarlierItem(leftover, dir, name);
                });
            mPlan.UseStaging(staging->Dir());
        } catch (const std::exception& error) {
            Diagnose("cannot prepare the staging folder", mPlan.mStagingDir, Reason(error));
            mLog.Record(gStagingFailed);
            return;
        }
        int removal = 0;
        try {
            const std::array<PreparedItem, gItemCount> prepared =
                PrepareAll(archive.Window(), staging->Fd());
            // What is placed must be on disk before it is placed: a power loss after the
            // rename must not leave an installed item with empty or missing files. A flush that
            // failed is final (a second one may succeed without the data having reached the
            // disk), so nothing is placed and the earlier items stay.
            if (const int error = Fs::FlushFileSystem(staging->Fd())) {
                Diagnose("cannot flush the staged items", staging->Dir(), ErrorText(error));
                mLog.Record(gStagingFailed);
                removal = Remove(*staging);
            } else {
                removal = PlaceAndWait(*staging, prepared);
            }
        } catch (const std::exception& error) {
            // Out of memory, say: the run stops here, and says so as a staging failure.
            Diagnose("unexpected error", mPlan.mArchivePath, Reason(error));
            mLog.Record(gStagingFailed);
            if (!mEarlierItemKept)
                removal = Remove(*staging);
        }
        if (removal)
            Diagnose("cannot remove the staging folder", staging->Dir(), ErrorText(removal));
    }

private:
    // Places the items, then waits until every destination opens while the earlier items, now
    // in the staging folder, are removed. Returns the removal's errno, or 0.
    int PlaceAndWait(StagingFolder& staging, const std::array<PreparedItem, gItemCount>& prepared)
    {
        PlaceAll(staging.Fd(), prepared);
        int removal = 0;
        std::thread remover;
        if (!mEarlierItemKept) {
            try {
                remover = std::thread([&] { removal = Remove(staging); });
            } catch (const std::system_error&) {
            }
        }
        const bool openable = WaitUntilOpenable(mDestinations);
        if (remover.joinable())
            remover.join();
        else if (!mEarlierItemKept)
            removal = Remove(staging);
        // A destination whose folder could not be flushed may not be on disk.
        if (!openable || mUnflushed)
            mLog.Record(gPollingFailed);
        return removal;
    }

    // An earlier item that a run set aside from this run's destination folder and could not put
    // back goes back to its destination if nothing stands there. Where something does, it is
    // what that run, or a later one, placed: the earlier item is stale and goes. Where the
    // destination cannot be looked at, or the item was set aside from another folder (a run
    // with other prefixes), it is kept, and said where.
    bool KeepEarlierItem(int leftover, const std::string& leftoverDir,
                         const std::string& name) const
    {
        for (std::size_t kind = 0; kind < gItemCount; ++kind) {
            const std::string kindStem = AsideStem(gLayout[kind]);
            if (name.compare(0, kindStem.size(), kindStem) != 0)
                continue;
            const std::string& destinationPath = mPlan.mItems[kind].mDestinationPath;
            const Fs::FolderEntry destination(destinationPath);
            const bool looked = destination.Folder() >= 0;
            if (looked && !SetAsideFrom(name, gLayout[kind], leftover, destination.Folder())) {
                Diagnose("earlier item kept", leftoverDir + name,
                         "a run that did not finish had set it aside from another folder than " +
                             destination.FolderPath());
                return true;
            }
            struct stat status {};
            const bool occupied =
                looked && fstatat(destination.Folder(), destination.Name().c_str(), &status,
                                  AT_SYMLINK_NOFOLLOW) == 0;
            if (occupied) {
                Diagnose("stale earlier item removed", leftoverDir + name,
                         destinationPath + " holds a later item");
                return false;
            }
            if (looked && errno == ENOENT &&
                renameat(leftover, name.c_str(), destination.Folder(),
                         destination.Name().c_str()) == 0) {
                // Should the rename not reach the disk, the next run finds the item set aside
                // again, and restores it then.
                (void)Fs::FlushToDisk(destination.Folder());
                Diagnose("earlier item restored", destinationPath,
                         "a run that did not finish had set it aside");
                return false;
            }
            Diagnose("earlier item kept", leftoverDir + name,
                     "a run that did not finish had set it aside from " + destinationPath);
            return true;
        }
        return false;
    }

    // The items are independent, so each is prepared on a thread of its own. Their diagnostics
    // come out afterwards, whole and in item order, and so do their results.
    std::array<PreparedItem, gItemCount> PrepareAll(const Fs::FileWindow& archive, int staging)
    {
        std::array<PreparedItem, gItemCount> prepared;
        // Every item has finished when a failure comes back, so what the others have to say is
        // said before it.
        std::exception_ptr failure;
        try {
            Product::ForEachItemAtOnce([&](std::size_t kind) {
                prepared[kind] =
                    PrepareItem(archive, gLayout[kind], mPlan.mItems[kind], staging, mNewFileMode);
            });
        } catch (...) {
            failure = std::current_exception();
        }
        for (const PreparedItem& item : prepared)
            std::fputs(item.mDiagnostics.c_str(), stderr);
        if (failure)
            std::rethrow_exception(failure);
        for (std::size_t kind = 0; kind < gItemCount; ++kind)
            if (!prepared[kind].mExtracted)
                mLog.Record(gItemResults[kind].mExtractionFailed);
        return prepared;
    }

    // Only an item that stands complete is placed: what was left of a damaged one, should its
    // removal have failed, is not found.
    void PlaceAll(int staging, const std::array<PreparedItem, gItemCount>& prepared)
    {
        std::array<bool, gItemCount> moved{};
        for (std::size_t kind = 0; kind < gItemCount; ++kind) {
            const std::string& destination = mPlan.mItems[kind].mDestinationPath;
            // The staging folder goes at the end of the run, and all it holds with it: an item
            // left there is installed nowhere, and what stands there is no earlier copy, so
            // such a destination is not even opened for polling.
            if (!OpenOutsideStaging(kind, staging)) {
                if (prepared[kind].mComplete)
                    Diagnose("cannot place", destination,
                             "it lies in the staging folder, which the run removes");
            } else {
                ClearLeftoversOfRemove(mDestinations[kind]);
                moved[kind] = prepared[kind].mComplete && Place(kind, staging);
            }
            if (!moved[kind])
                mLog.Record(gItemResults[kind].mNotFound);
        }
        // A rename is on disk only once the destination's folder is.
        for (std::size_t kind = 0; kind < gItemCount; ++kind)
            if (moved[kind])
                if (const int error = Fs::FlushToDisk(mDestinations[kind].Folder())) {
                    Diagnose("cannot flush the folder", mDestinations[kind].FolderPath(),
                             ErrorText(error));
                    mUnflushed = true;
                }
    }

    // Moves the complete item of the kind to its destination, opened; whether it is there.
    bool Place(std::size_t kind, int staging)
    {
        const ItemPaths& item = mPlan.mItems[kind];
        const Fs::FolderEntry& destination = mDestinations[kind];
        const PlacementOutcome outcome = PlaceItem(staging, item.mExpandedName, destination,
                                                   AsideStem(gLayout[kind], destination.Folder()));
        if (!outcome.mPlaced)
            Diagnose("cannot place", item.mDestinationPath, outcome.mProblem);
        if (!outcome.mKeptAs.empty()) {
            Diagnose("earlier item kept", mPlan.mStagingDir + outcome.mKeptAs,
                     "it could not be moved back to " + item.mDestinationPath);
            mEarlierItemKept = true;
        }
        return outcome.mPlaced;
    }

    // Opens the folder of the kind's destination, unless the destination lies in the staging
    // folder, by its path or its folder being that folder: it then stays unopened, and false.
    bool OpenOutsideStaging(std::size_t kind, int staging)
    {
        const std::string& path = mPlan.mItems[kind].mDestinationPath;
        if (path.compare(0, mPlan.mStagingDir.size(), mPlan.mStagingDir) == 0)
            return false;
        Fs::FolderEntry& destination = mDestinations[kind];
        destination.Open(path);
        struct stat folder {};
        struct stat stagingFolder {};
        if (destination.Folder() >= 0 && fstat(destination.Folder(), &folder) == 0 &&
            fstat(staging, &stagingFolder) == 0 && folder.st_dev == stagingFolder.st_dev &&
            folder.st_ino == stagingFolder.st_ino) {
            destination = Fs::FolderEntry();
            return false;
        }
        return true;
    }

    static int Remove(StagingFolder& staging)
    {
        try {
            return staging.Remove(RemovalThreads());
        } catch (const std::bad_alloc&) {
            return ENOMEM;
        }
    }

    PathPlan& mPlan;
    StatusLog& mLog;
    const mode_t mNewFileMode;
    std::array<Fs::FolderEntry, gItemCount> mDestinations;
    bool mEarlierItemKept = false;
    bool mUnflushed = false;
};

constexpr int gArgumentCount = int(Product::gArgumentCount);
// The warning about more arguments names the last one read in words.
static_assert(gArgumentCount == 7, "say which argument is the last one read: \"the seventh\"");

// An item's prefix as the usage names it: VPA_PREFIX for the vpa item.
std::string PrefixArgument(const Product::ItemLayout& item)
{
    std::string name;
    for (const char* letter = item.mName; *letter; ++letter)
        name += *letter >= 'a' && *letter <= 'z' ? char(*letter - 'a' + 'A') : *letter;
    return name + "_PREFIX";
}

// "usage: zurinstall ARCHIVE BASENAME VPA_PREFIX ... DPM_PREFIX", a prefix for each item.
std::string Usage()
{
    std::string usage = "usage: zurinstall ARCHIVE BASENAME";
    for (const Product::ItemLayout& item : gLayout)
        usage += " " + PrefixArgument(item);
    return usage + "\n";
}

// Returns the exit status when the command line is answered here, or -1 for a run. A calling
// installer always passes every argument, so a lone option can only be a person's.
int AnswerCommandLine(int argc, char** argv)
{
    const std::string usage = Usage();
    const std::string option = argc == 2 ? argv[1] : "";
    if (option == "--version") {
        std::printf("zurinstall %s\n%s\n", Product::gVersion, Product::gVersionNotice);
        return 0;
    }
    if (option == "--help" || option == "-h") {
        std::printf(
            "zurinstall %s: installs a product's items from its packed archive.\n%s"
            "Every path is formed by concatenation: a prefix must end in \"/\" to name a folder.\n"
            "The exit status and the log %s BASENAME.log tell the outcome; see zurinstall(1).\n",
            Product::gVersion, usage.c_str(), PrefixArgument(gLayout[0]).c_str());
        return 0;
    }
    if (option.size() > 1 && option[0] == '-') {
        std::fprintf(stderr, "zurinstall: unknown option: %s\n%s", option.c_str(), usage.c_str());
        return gUsageError;
    }
    // Without all of them there is no path to install to: nothing is touched.
    if (argc - 1 < gArgumentCount) {
        std::fprintf(stderr, "zurinstall: %d argument%s given, %d needed\n%s", argc - 1,
                     argc - 1 == 1 ? "" : "s", gArgumentCount, usage.c_str());
        return gUsageError;
    }
    // A calling installer may pass more; the run reads only its own and goes on.
    // It says so first, since a prefix with an unquoted space in it makes more too, and the
    // items then land where the shifted arguments say.
    if (argc - 1 > gArgumentCount)
        std::fprintf(stderr,
                     "zurinstall: %d arguments given; those after the seventh are ignored\n",
                     argc - 1);
    return -1;
}

// What the seven arguments make that their caller rarely means, said before the run works: it
// then goes on as ever.
void WarnOfPaths(const PathPlan& plan)
{
    if (const auto warning = Product::ArchiveNameWarning(plan.mArchivePath, plan.mBaseName))
        Diagnose(warning->mWhat, warning->mPath, warning->mReason);
    for (const Product::PathWarning& warning : Product::PrefixWarnings(plan))
        Diagnose(warning.mWhat, warning.mPath, warning.mReason);
}

} // namespace

int RunInstallation(int argc, char** argv)
{
    // A caller that has closed its end of standard output still gets the run's own code.
    std::signal(SIGPIPE, SIG_IGN);
    // What the run installs is never group- or other-writable, whatever umask the calling
    // installer runs with: another user could rewrite an installed file in a root prefix, or a
    // folder of root's could be turned against a later run. A stricter umask stays.
    const mode_t mask = umask(0) | 022;
    umask(mask);
    const int answered = AnswerCommandLine(argc, argv);
    if (answered >= 0)
        return answered;
    PathPlan plan = PathPlan::FromArguments(argv);
    WarnOfPaths(plan);
    StatusLog log(plan.mLogPath);
    // Whoever holds the lock, this run does nothing but answer: its log says it failed.
    if (log.LockTimedOut()) {
        Diagnose("cannot lock the status log", log.LockPath(), log.Problem());
        log.Record(gStagingFailed);
        return log.Finish();
    }
    if (!log.IsOpen())
        Diagnose("cannot open the status log", plan.mLogPath, log.Problem());
    if (!plan.FormStaging()) {
        log.Record(gBadArchivePath);
        return log.Finish();
    }
    try {
        Run(plan, log, 0644 & ~mask).Install();
    } catch (const std::exception& error) {
        Diagnose("unexpected error", plan.mArchivePath, Reason(error));
        log.Record(gStagingFailed);
    }
    return log.Finish();
}

} // namespace Zur::Vorn::Installer
