#include "Installation.h"

#include "Diagnostics.h"
#include "PathPlan.h"
#include "Placement.h"
#include "Polling.h"
#include "PrepareItem.h"
#include "Staging.h"
#include "StatusLog.h"

#include "Pak/ErrorText.h"
#include "Pak/ForEachItemAtOnce.h"
#include "Pak/Version.h"

#include <boost/filesystem.hpp>

#include <cerrno>
#include <cstdio>
#include <exception>

namespace fs = boost::filesystem;

namespace {

constexpr int gUsageError = 12;
constexpr int gStagingFailed = 13;
constexpr int gPollingFailed = 11;

// A status query that counts a path it cannot examine as absent, and says why. A link is what
// stands there; it is never followed.
bool Exists(const std::string& path)
{
    boost::system::error_code error;
    const fs::file_status status = fs::symlink_status(path, error);
    if (error && status.type() != fs::file_not_found) {
        Diagnose("cannot examine", path, error.message());
        return false;
    }
    return fs::exists(status);
}

class Run {
public:
    Run(const PathPlan& plan, StatusLog& log) : mPlan(plan), mLog(log) {}

    void Install()
    {
        try {
            ResetStaging(mPlan.mStagingDir);
        } catch (const std::exception& error) {
            Diagnose("cannot prepare the staging directory", mPlan.mStagingDir, Reason(error));
            mLog.Record(gStagingFailed, "Staging failed", "-Staging Fail-");
            return;
        }
        try {
            PrepareAll();
            PlaceAll();
            if (!WaitUntilOpenable(Destinations()))
                mLog.Record(gPollingFailed, "One or more file are not good", "-file(s) not good-");
        } catch (const std::exception& error) {
            // Out of memory, say: the run stops here, and says so as a staging failure.
            Diagnose("unexpected error", mPlan.mArchivePath, Reason(error));
            mLog.Record(gStagingFailed, "Staging failed", "-Staging Fail-");
        }
        // An earlier item that could not be moved back lives only in the staging directory.
        if (mEarlierItemKept)
            return;
        try {
            RemoveStaging(mPlan.mStagingDir);
        } catch (const std::exception& error) {
            Diagnose("cannot remove the staging directory", mPlan.mStagingDir, Reason(error));
        }
    }

private:
    // The items are independent, so each is prepared on a thread of its own. Their diagnostics
    // come out afterwards, whole and in item order, and so do their results.
    void PrepareAll()
    {
        std::array<PreparedItem, gItemCount> prepared;
        std::array<std::exception_ptr, gItemCount> failures;
        const auto prepare = [&](std::size_t kind) {
            try {
                prepared[kind] = PrepareItem(mPlan.mArchivePath, Zur::Vorn::Pak::gProductLayout[kind], mPlan.mItems[kind]);
            } catch (...) {
                failures[kind] = std::current_exception();
            }
        };
        Zur::Vorn::Pak::ForEachItemAtOnce(prepare);
        for (const std::exception_ptr& failure : failures)
            if (failure)
                std::rethrow_exception(failure);
        for (const PreparedItem& item : prepared)
            std::fputs(item.mDiagnostics.c_str(), stderr);
        for (std::size_t kind = 0; kind < gItemCount; ++kind)
            if (!prepared[kind].mExtracted)
                mLog.Record(ExtractionCode(kind), gItemKinds[kind].mExtractionMessage, gItemKinds[kind].mExtractionMarker);
    }

    void PlaceAll()
    {
        for (std::size_t kind = 0; kind < gItemCount; ++kind) {
            const ItemPaths& item = mPlan.mItems[kind];
            bool placed = Exists(item.mExpandedPath);
            if (placed && item.mDestinationPath != item.mExpandedPath) {
                const PlacementOutcome outcome = PlaceItem(item.mExpandedPath, item.mDestinationPath,
                                                           mPlan.mStagingDir + "previous" + Zur::Vorn::Pak::gProductLayout[kind].mExtension + "-");
                placed = outcome.mPlaced;
                if (!placed)
                    Diagnose("cannot place", item.mDestinationPath, outcome.mProblem);
                if (!outcome.mKeptAt.empty()) {
                    Diagnose("earlier item kept", outcome.mKeptAt, "it could not be moved back to " + item.mDestinationPath);
                    mEarlierItemKept = true;
                }
            }
            if (!placed)
                mLog.Record(NotFoundCode(kind), gItemKinds[kind].mNotFoundMessage, gItemKinds[kind].mNotFoundMarker);
        }
    }

    std::array<std::string, gItemCount> Destinations() const
    {
        std::array<std::string, gItemCount> paths;
        for (std::size_t kind = 0; kind < gItemCount; ++kind)
            paths[kind] = mPlan.mItems[kind].mDestinationPath;
        return paths;
    }

    const PathPlan& mPlan;
    StatusLog& mLog;
    bool mEarlierItemKept = false;
};

constexpr const char* gUsage = "usage: zurinstall ARCHIVE BASENAME VPA_PREFIX PAK_PREFIX VST_PREFIX COMPONENT_PREFIX DPM_PREFIX\n";

// A calling installer always passes seven arguments, so a lone option can only be a person's.
bool AnswerOption(int argc, char** argv)
{
    if (argc != 2)
        return false;
    const std::string option = argv[1];
    if (option == "--version") {
        std::printf("zurinstall %s\n", Zur::Vorn::Pak::gVersion);
        return true;
    }
    if (option == "--help") {
        std::printf("zurinstall %s: installs a product's items from its packed archive.\n%s"
                    "Every path is formed by concatenation: a prefix must end in \"/\" to name a folder.\n"
                    "The exit status and the log VPA_PREFIX BASENAME.log tell the outcome; see zurinstall(1).\n",
                    Zur::Vorn::Pak::gVersion, gUsage);
        return true;
    }
    return false;
}

} // namespace

int RunInstallation(int argc, char** argv)
{
    if (AnswerOption(argc, argv))
        return 0;
    if (argc < 8) {
        std::fputs(gUsage, stderr);
        return gUsageError;
    }
    PathPlan plan = PathPlan::FromArguments(argv);
    StatusLog log(plan.mLogPath);
    if (!log.IsOpen())
        Diagnose("cannot open the status log", plan.mLogPath, Zur::Vorn::Pak::ErrorText(errno));
    if (!plan.FormStaging()) {
        log.Record(gUsageError, "Bad archive path", "-Bad archive path-");
        return log.Finish();
    }
    try {
        Run(plan, log).Install();
    } catch (const std::exception& error) {
        Diagnose("unexpected error", plan.mArchivePath, Reason(error));
        log.Record(gStagingFailed, "Staging failed", "-Staging Fail-");
    }
    return log.Finish();
}
