#include "PrepareItem.h"

#include "Diagnostics.h"
#include "ExtractFile.h"

#include "Pak/ErrorText.h"
#include "Pak/Expand.h"
#include "Pak/Manager.h"
#include "Pak/RemoveTree.h"

#include <stdexcept>

namespace {

std::string DescribeDamage(const Zur::Vorn::Pak::ExpandReport& report)
{
    if (!report.mIsArchive)
        return "not an archive";
    if (report.mTruncated)
        return "cut short at entry \"" + report.mTruncatedAt + "\"";
    return "cannot write entry \"" + report.mUnwritten.front().mPath + "\": " + report.mUnwritten.front().mReason;
}

void Extract(const std::string& archivePath, const ItemPaths& item, PreparedItem& prepared)
{
    Zur::Vorn::Pak::Manager manager(archivePath);
    try {
        std::string problem;
        prepared.mExtracted = ExtractFile(manager, item.mEntryName, item.mStagedPath, &problem);
        if (!problem.empty())
            prepared.mDiagnostics += DiagnosticLine("cannot extract", item.mStagedPath, problem);
    } catch (const std::exception& error) {
        prepared.mDiagnostics += DiagnosticLine("cannot extract", item.mStagedPath, Reason(error));
    }
}

void ExpandBundle(const ItemPaths& item, PreparedItem& prepared)
{
    std::string damage;
    try {
        Zur::Vorn::Pak::ExpandReport report;
        if (!Zur::Vorn::Pak::Expand(item.mStagedPath, item.mExpandedPath, &report))
            damage = DescribeDamage(report);
    } catch (const std::exception& error) {
        damage = Reason(error);
    }
    // The staged archive has served its purpose. Removing it now, rather than with the staging
    // folder at the end, lowers the run's peak use of disk and memory.
    Zur::Vorn::Pak::RemoveTree(item.mStagedPath);
    if (damage.empty())
        return;
    if (prepared.mExtracted)
        prepared.mDiagnostics += DiagnosticLine("nested archive is damaged", item.mStagedPath, damage);
    if (const int error = Zur::Vorn::Pak::RemoveTree(item.mExpandedPath))
        prepared.mDiagnostics += DiagnosticLine("cannot remove a damaged item", item.mExpandedPath, Zur::Vorn::Pak::ErrorText(error));
}

} // namespace

PreparedItem PrepareItem(const std::string& archivePath, const Zur::Vorn::Pak::ItemLayout& layout, const ItemPaths& item)
{
    PreparedItem prepared;
    Extract(archivePath, item, prepared);
    if (layout.mBundle)
        ExpandBundle(item, prepared);
    return prepared;
}
