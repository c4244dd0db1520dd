#include "Installation.h"

#include "Diagnostics.h"
#include "ExtractFile.h"
#include "PathPlan.h"
#include "Placement.h"
#include "Polling.h"
#include "Staging.h"
#include "StatusLog.h"

#include "Pak/ErrorText.h"
#include "Pak/Expand.h"
#include "Pak/Manager.h"
#include "Pak/RemoveTree.h"

#include <boost/filesystem.hpp>

#include <cerrno>
#include <cstdio>
#include <stdexcept>

namespace fs = boost::filesystem;

namespace {

constexpr int gUsageError = 12;
constexpr int gStagingFailed = 13;
constexpr int gPollingFailed = 11;

std::string Reason(const std::exception& error)
{
    if (const auto* fsError = dynamic_cast<const fs::filesystem_error*>(&error))
        return fsError->code().message();
    return error.what();
}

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

std::string DescribeDamage(const Zur::Vorn::Pak::ExpandReport& report)
{
    if (!report.mIsArchive)
        return "not an archive";
    if (report.mTruncated)
        return "cut short at entry \"" + report.mTruncatedAt + "\"";
    return "cannot write entry \"" + report.mUnwritten.front().mPath + "\": " + report.mUnwritten.front().mReason;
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
            {
                Zur::Vorn::Pak::Manager manager(mPlan.mArchivePath);
                ExtractAll(manager);
            }
            ExpandAll();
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
    void ExtractAll(Zur::Vorn::Pak::Manager& manager)
    {
        for (std::size_t kind = 0; kind < gItemCount; ++kind) {
            const ItemPaths& item = mPlan.mItems[kind];
            try {
                std::string problem;
                mExtracted[kind] = ExtractFile(manager, item.mEntryName, item.mStagedPath, &problem);
                if (!problem.empty())
                    Diagnose("cannot extract", item.mStagedPath, problem);
            } catch (const std::exception& error) {
                Diagnose("cannot extract", item.mStagedPath, Reason(error));
            }
        }
        for (std::size_t kind = 0; kind < gItemCount; ++kind)
            if (!mExtracted[kind])
                mLog.Record(ExtractionCode(kind), gItemKinds[kind].mExtractionMessage, gItemKinds[kind].mExtractionMarker);
    }

    // A bundle whose nested archive does not expand in full is removed, so that the kind counts
    // as not found and its old destination stays in place.
    void ExpandAll()
    {
        for (std::size_t kind = 0; kind < gItemCount; ++kind) {
            if (!gItemKinds[kind].mNested)
                continue;
            const ItemPaths& item = mPlan.mItems[kind];
            std::string damage;
            try {
                Zur::Vorn::Pak::ExpandReport report;
                if (!Zur::Vorn::Pak::Expand(item.mStagedPath, item.mExpandedPath, &report))
                    damage = DescribeDamage(report);
            } catch (const std::exception& error) {
                damage = Reason(error);
            }
            // The staged archive has served its purpose. Removing it now, rather than with the
            // staging folder at the end, lowers the run's peak use of disk and memory.
            Zur::Vorn::Pak::RemoveTree(item.mStagedPath);
            if (damage.empty())
                continue;
            if (mExtracted[kind])
                Diagnose("nested archive is damaged", item.mStagedPath, damage);
            if (const int error = Zur::Vorn::Pak::RemoveTree(item.mExpandedPath))
                Diagnose("cannot remove a damaged item", item.mExpandedPath, Zur::Vorn::Pak::ErrorText(error));
        }
    }

    void PlaceAll()
    {
        for (std::size_t kind = 0; kind < gItemCount; ++kind) {
            const ItemPaths& item = mPlan.mItems[kind];
            bool placed = Exists(item.mExpandedPath);
            if (placed && item.mDestinationPath != item.mExpandedPath) {
                const PlacementOutcome outcome = PlaceItem(item.mExpandedPath, item.mDestinationPath,
                                                           mPlan.mStagingDir + "previous" + gItemKinds[kind].mExtension + "-");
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
    std::array<bool, gItemCount> mExtracted{};
    bool mEarlierItemKept = false;
};

} // namespace

int RunInstallation(int argc, char** argv)
{
    if (argc < 8) {
        std::fprintf(stderr, "usage: zurinstall ARCHIVE BASENAME VPA_PREFIX PAK_PREFIX VST_PREFIX COMPONENT_PREFIX DPM_PREFIX\n");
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
