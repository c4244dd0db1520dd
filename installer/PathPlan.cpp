#include "PathPlan.h"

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
        plan.mItems[kind].mDestinationPath = plan.mPrefixes[kind] + plan.mBaseName + gItemKinds[kind].mExtension;
    plan.mLogPath = plan.mPrefixes[0] + plan.mBaseName + ".log";
    return plan;
}

bool PathPlan::FormStaging()
{
    if (mArchivePath.size() < gArchiveNameLength)
        return false;
    mStagingDir = mArchivePath.substr(0, mArchivePath.size() - gArchiveNameLength) + mBaseName + " Temporary/";
    for (std::size_t kind = 0; kind < gItemCount; ++kind) {
        const std::string extension = gItemKinds[kind].mExtension;
        ItemPaths& item = mItems[kind];
        item.mEntryName = mBaseName + (gItemKinds[kind].mNested ? extension + ".pak" : extension);
        item.mStagedPath = mStagingDir + item.mEntryName;
        item.mExpandedPath = gItemKinds[kind].mNested ? mStagingDir + mBaseName + extension : item.mStagedPath;
    }
    return true;
}
