#include "PrepareItem.h"

#include "Diagnostics.h"
#include "ExtractFile.h"

#include "Fs/Durability.h"
#include "Fs/ErrorText.h"
#include "Fs/RemoveTree.h"

#include "Pak/Expand.h"
#include "Pak/Manager.h"

#include <boost/filesystem/exception.hpp>

#include <stdexcept>
#include <sys/stat.h>

namespace {

// Names in the installer's messages stand in plain double quotes.
std::string Quoted(std::string_view name)
{
    return "\"" + std::string(name) + "\"";
}

// The whole of the entry's data lies inside the archive's file.
bool Whole(const Zur::Vorn::Fs::FileWindow& window, std::uint64_t size)
{
    struct stat status {};
    return size == 0 || (window.mLength == size && fstat(window.mFd, &status) == 0 &&
                         std::uint64_t(status.st_size) >= window.mBase + size);
}

void StageFile(Zur::Vorn::Pak::Manager& manager, const ItemPaths& item, int staging, PreparedItem& prepared)
{
    try {
        const Zur::Vorn::Pak::Outcome extracted = ExtractFile(manager, item.mEntryName, staging, item.mEntryName);
        prepared.mExtracted = extracted.Succeeded();
        prepared.mComplete = prepared.mExtracted;
        if (!extracted.Succeeded() && extracted.mKind != Zur::Vorn::Pak::Outcome::Kind::Missing)
            prepared.mDiagnostics += DiagnosticLine("cannot extract", item.mStagedPath, extracted.mReason);
    } catch (const std::exception& error) {
        prepared.mDiagnostics += DiagnosticLine("cannot extract", item.mStagedPath, Reason(error));
    }
}

void ExpandBundle(Zur::Vorn::Pak::Manager& manager, const ItemPaths& item, int staging, PreparedItem& prepared)
{
    Zur::Vorn::Fs::FileWindow window;
    unsigned int size = 0;
    std::istream* ignored = nullptr;
    if (!manager.GetFile(item.mEntryName, ignored, size) || !manager.GetWindow(item.mEntryName, window))
        return;
    if (!Whole(window, size)) {
        prepared.mDiagnostics += DiagnosticLine("cannot extract", item.mStagedPath, "the entry is cut short in the archive");
        return;
    }
    prepared.mExtracted = true;
    Zur::Vorn::Pak::ExpandReport report;
    try {
        report = Zur::Vorn::Pak::Expand(window, staging, item.mExpandedName, item.mExpandedPath, Zur::Vorn::Fs::gFlushEachFile);
        // Damage is the archive's fault, and said as such; otherwise the first entry that could
        // not be written, which is the disk's doing.
        if (!report.mDamage.IsDamaged() && !report.mUnwritten.empty())
            prepared.mDiagnostics += DiagnosticLine("cannot write", item.mExpandedPath + "/" + report.mUnwritten.front().mPath,
                                                    report.mUnwritten.front().mReason);
    } catch (const boost::filesystem::filesystem_error& error) {
        // The item's own folder could not be made; running out of memory is no such fault,
        // and goes up to the run.
        prepared.mDiagnostics += DiagnosticLine("cannot write", item.mExpandedPath, Reason(error));
        report.mUnwritten.push_back({});
    }
    prepared.mComplete = report.Complete();
    if (prepared.mComplete)
        return;
    if (report.mDamage.IsDamaged())
        prepared.mDiagnostics += DiagnosticLine("nested archive is damaged", item.mStagedPath, Zur::Vorn::Pak::Describe(report.mDamage, Quoted));
    if (const int error = Zur::Vorn::Fs::RemoveTreeAt(staging, item.mExpandedName))
        prepared.mDiagnostics += DiagnosticLine("cannot remove a damaged item", item.mExpandedPath, Zur::Vorn::Fs::ErrorText(error));
}

} // namespace

PreparedItem PrepareItem(const Zur::Vorn::Fs::FileWindow& archive, const Zur::Vorn::Product::ItemLayout& layout,
                         const ItemPaths& item, int staging)
{
    PreparedItem prepared;
    Zur::Vorn::Pak::Manager manager(archive);
    if (layout.mBundle)
        ExpandBundle(manager, item, staging, prepared);
    else
        StageFile(manager, item, staging, prepared);
    return prepared;
}
