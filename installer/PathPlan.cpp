#include "PathPlan.h"

using Zur::Vorn::Pak::EntryName;
using Zur::Vorn::Pak::gProductLayout;
using Zur::Vorn::Pak::InstalledName;
using Zur::Vorn::Pak::ItemLayout;

namespace {

constexpr std::size_t gArchiveNameLength = 7;

} // namespace

PathPlan PathPlan::FromArguments(char** argv)
{
    PathPlan plan;
    plan.mArchivePath = argv[1];
    plan.mBaseName = argv[2];
    for (std::size_t kind = 0; kind < gItemCount; ++kind)
        plan.mPrefixes[kind] = argv[3 + kind];
    for (std::size_t kind = 0; kind < gItemCount; ++kind)
        plan.mItems[kind].mDestinationPath = plan.mPrefixes[kind] + InstalledName(plan.mBaseName, gProductLayout[kind]);
    plan.mLogPath = plan.mPrefixes[0] + plan.mBaseName + ".log";
    return plan;
}

bool PathPlan::FormStaging()
{
    if (mArchivePath.size() < gArchiveNameLength)
        return false;
    mStagingDir = mArchivePath.substr(0, mArchivePath.size() - gArchiveNameLength) + mBaseName + " Temporary/";
    for (std::size_t kind = 0; kind < gItemCount; ++kind) {
        const ItemLayout& layout = gProductLayout[kind];
        ItemPaths& item = mItems[kind];
        item.mEntryName = EntryName(mBaseName, layout);
        item.mStagedPath = mStagingDir + item.mEntryName;
        item.mExpandedPath = layout.mBundle ? mStagingDir + InstalledName(mBaseName, layout) : item.mStagedPath;
    }
    return true;
}
