#include "Product/PathPlan.h"

namespace Zur::Vorn::Product {

PathPlan PathPlan::FromArguments(const std::string& archivePath, const std::string& baseName,
                                 const std::array<std::string, gItemCount>& prefixes)
{
    PathPlan plan;
    plan.mArchivePath = archivePath;
    plan.mBaseName = baseName;
    plan.mPrefixes = prefixes;
    for (std::size_t kind = 0; kind < gItemCount; ++kind)
        plan.mItems[kind].mDestinationPath =
            plan.mPrefixes[kind] + InstalledName(plan.mBaseName, gLayout[kind]);
    plan.mLogPath = plan.mPrefixes[0] + plan.mBaseName + ".log";
    return plan;
}

PathPlan PathPlan::FromArguments(char** argv)
{
    std::array<std::string, gItemCount> prefixes;
    // Reads argv[3] to argv[7] unchecked: the caller must have made sure of the count.
    for (std::size_t kind = 0; kind < gItemCount; ++kind)
        prefixes[kind] = argv[3 + kind];
    return FromArguments(argv[1], argv[2], prefixes);
}

bool PathPlan::FormStaging()
{
    if (mArchivePath.size() < gArchiveNameLength)
        return false;
    UseStaging(mArchivePath.substr(0, mArchivePath.size() - gArchiveNameLength) + mBaseName +
               " Temporary/");
    return true;
}

// Needs the base name set and a folder ending in "/", since names are appended directly. A second
// call replaces every staging name.
void PathPlan::UseStaging(const std::string& stagingDir)
{
    mStagingDir = stagingDir;
    for (std::size_t kind = 0; kind < gItemCount; ++kind) {
        const ItemLayout& layout = gLayout[kind];
        ItemPaths& item = mItems[kind];
        item.mEntryName = EntryName(mBaseName, layout);
        item.mStagedPath = mStagingDir + item.mEntryName;
        // The plain file is not expanded, so its expanded and staged paths are the same.
        item.mExpandedName = layout.mBundle ? InstalledName(mBaseName, layout) : item.mEntryName;
        item.mExpandedPath = mStagingDir + item.mExpandedName;
    }
}

} // namespace Zur::Vorn::Product
