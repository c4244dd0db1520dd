/*
 * Turns the command line into the paths of a run: FromArguments must come first, because the
 * staging paths that FormStaging and UseStaging derive need its base name.
 */
#include "PathPlan.h"

using Zur::Vorn::Product::EntryName;
using Zur::Vorn::Product::gLayout;
using Zur::Vorn::Product::InstalledName;
using Zur::Vorn::Product::ItemLayout;

namespace {

constexpr std::size_t gArchiveNameLength = 7;

} // namespace

// Reads argv up to index 2 + gItemCount unchecked, so the caller must have verified the count.
PathPlan PathPlan::FromArguments(char** argv)
{
    PathPlan plan;
    plan.mArchivePath = argv[1];
    plan.mBaseName = argv[2];
    for (std::size_t kind = 0; kind < gItemCount; ++kind)
        plan.mPrefixes[kind] = argv[3 + kind];
    // Prefixes are joined without a separator, so a folder prefix must end in "/".
    for (std::size_t kind = 0; kind < gItemCount; ++kind)
        plan.mItems[kind].mDestinationPath = plan.mPrefixes[kind] + InstalledName(plan.mBaseName, gLayout[kind]);
    plan.mLogPath = plan.mPrefixes[0] + plan.mBaseName + ".log";
    return plan;
}

bool PathPlan::FormStaging()
{
    // A shorter path would wrap the unsigned subtraction below; exactly 7 characters give a
    // relative staging folder.
    if (mArchivePath.size() < gArchiveNameLength)
        return false;
    UseStaging(mArchivePath.substr(0, mArchivePath.size() - gArchiveNameLength) + mBaseName + " Temporary/");
    return true;
}

void PathPlan::UseStaging(const std::string& stagingDir)
{
    mStagingDir = stagingDir;
    for (std::size_t kind = 0; kind < gItemCount; ++kind) {
        const ItemLayout& layout = gLayout[kind];
        ItemPaths& item = mItems[kind];
        item.mEntryName = EntryName(mBaseName, layout);
        item.mStagedPath = mStagingDir + item.mEntryName;
        // A plain file's staged and expanded paths coincide.
        item.mExpandedName = layout.mBundle ? InstalledName(mBaseName, layout) : item.mEntryName;
        item.mExpandedPath = mStagingDir + item.mExpandedName;
    }
}
