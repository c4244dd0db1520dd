/*
 * Prepares one item of the product layout in the staging folder and records how far that got;
 * nothing is put at the destination here. PrepareItem opens the archive and sends the item one of
 * two ways: a plain file is extracted under its entry name, while a bundle's nested archive is
 * expanded straight from its window in the outer archive into a folder. Both ways first look for
 * an earlier item at the destination and hand it to the extraction. Results gather in one
 * PreparedItem, whose two flags tell an item that was not extracted from one that was but is
 * incomplete, with diagnostic lines for the causes.
 */
#include "installer/PrepareItem.h"

#include "installer/Diagnostics.h"
#include "installer/ExtractFile.h"

#include "Fs/Descriptor.h"
#include "Fs/Durability.h"
#include "Fs/ErrorText.h"
#include "Fs/FolderEntry.h"
#include "Fs/OpenAt.h"
#include "Fs/RemoveTree.h"

#include "Pak/Expand.h"
#include "Pak/Manager.h"

#include "Product/ItemEntry.h"

#include <fcntl.h>
#include <optional>
#include <stdexcept>
#include <unistd.h>

namespace Zur::Vorn::Installer {

using Product::ItemPaths;

namespace {

// Names in the installer's messages stand in plain double quotes.
std::string Quoted(std::string_view name)
{
    return "\"" + std::string(name) + "\"";
}

// The earlier item at the destination, opened without following a link at its name; never the
// item being staged itself (a destination in the staging folder).
class EarlierItem {
public:
    EarlierItem(const ItemPaths& item, int flags) : mDestination(item.mDestinationPath)
    {
        // O_NONBLOCK keeps a FIFO at that name from stalling the open, and O_NOFOLLOW makes a link
        // there fail it. Whenever nothing is opened, Fd() stays -1, which both callers pass on as
        // "no earlier item".
        if (mDestination.Folder() >= 0 && item.mDestinationPath != item.mExpandedPath)
            mFd.Reset(Fs::OpenAt(mDestination.Folder(), mDestination.Name().c_str(),
                                 flags | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    }

    // The folder the destination stands in, and its name there.
    const Fs::FolderEntry& Destination() const { return mDestination; }
    // The earlier item itself, or -1.
    int Fd() const { return mFd.Get(); }

private:
    Fs::FolderEntry mDestination;
    Fs::Descriptor mFd;
};

void StageFile(Pak::Manager& manager, const ItemPaths& item, int staging, mode_t newFileMode,
               PreparedItem& prepared)
{
    try {
        const EarlierItem earlier(item, O_RDONLY);
        // The open descriptor only proves that an earlier item is there; the file itself is passed
        // on as folder and name, with -1 for the folder when there is none.
        const EarlierFile reusable{earlier.Fd() >= 0 ? earlier.Destination().Folder() : -1,
                                   earlier.Destination().Name(), newFileMode};
        const Pak::Outcome extracted =
            ExtractFile(manager, item.mEntryName, staging, item.mEntryName, reusable);
        prepared.mExtracted = extracted.Succeeded();
        prepared.mComplete = prepared.mExtracted;
        // A missing entry adds no line: both flags stay false, just as when ExpandBundle finds no
        // entry.
        if (!extracted.Succeeded() && extracted.mKind != Pak::Outcome::Kind::Missing)
            prepared.mDiagnostics +=
                DiagnosticLine("cannot extract", item.mStagedPath, extracted.mProblem);
    } catch (const std::exception& error) {
        prepared.mDiagnostics += DiagnosticLine("cannot extract", item.mStagedPath, Reason(error));
    }
}

void ExpandBundle(const Fs::FileWindow& archive, const Pak::Manager& manager, const ItemPaths& item,
                  int staging, mode_t newFileMode, PreparedItem& prepared)
{
    const std::optional<Product::ItemEntry> entry =
        Product::FindItemEntry(archive, manager, item.mEntryName);
    if (!entry)
        return;
    // Returning before mExtracted is set makes a cut-short entry count as not extracted, and
    // nothing has been written that would need removing.
    if (!entry->mWhole) {
        prepared.mDiagnostics += DiagnosticLine("cannot extract", item.mStagedPath,
                                                "the entry is cut short in the archive");
        return;
    }
    // Set before expanding, so a damaged nested archive ends as extracted but not complete.
    prepared.mExtracted = true;
    // O_DIRECTORY makes the open fail on a plain file, so only an earlier folder is offered to
    // Expand.
    const EarlierItem earlier(item, O_RDONLY | O_DIRECTORY);
    Pak::ExpandOptions options;
    options.mFlushEachFile = Fs::gFlushEachFile;
    options.mEarlier = earlier.Fd();
    options.mNewFileMode = newFileMode;
    const Pak::ExpandReport report =
        Pak::Expand(entry->mWindow, staging, item.mExpandedName, item.mExpandedPath, options);
    // The item's own folder could not be made. Damage is the archive's fault, and said as such;
    // otherwise the first entry that could not be written, which is the disk's doing.
    if (report.mUnreached.mError != 0)
        prepared.mDiagnostics +=
            DiagnosticLine("cannot write", item.mExpandedPath, report.mUnreached.mProblem);
    else if (!report.mDamage.IsDamaged() && !report.mUnwritten.empty())
        prepared.mDiagnostics += DiagnosticLine(
            "cannot write", item.mExpandedPath + "/" + report.mUnwritten.front().mPath,
            report.mUnwritten.front().mProblem);
    prepared.mComplete = report.Complete();
    if (prepared.mComplete)
        return;
    // Damage gets its line even after one for an unreachable folder, so that case yields two;
    // damage with unwritten entries yields this one alone.
    if (report.mDamage.IsDamaged())
        prepared.mDiagnostics += DiagnosticLine("nested archive is damaged", item.mStagedPath,
                                                Pak::Describe(report.mDamage, Quoted));
    // Whatever left the item incomplete, damage or a failed write, the partial folder must not
    // stay in staging. A failed removal only adds a line, as mComplete is already false.
    if (const int error = Fs::RemoveTreeAt(staging, item.mExpandedName))
        prepared.mDiagnostics += DiagnosticLine("cannot remove a damaged item", item.mExpandedPath,
                                                Fs::ErrorText(error));
}

} // namespace

PreparedItem PrepareItem(const Fs::FileWindow& archive, const Product::ItemLayout& layout,
                         const ItemPaths& item, int staging, mode_t newFileMode)
{
    PreparedItem prepared;
    Pak::Manager manager(archive);
    if (layout.mBundle)
        ExpandBundle(archive, manager, item, staging, newFileMode, prepared);
    else
        StageFile(manager, item, staging, newFileMode, prepared);
    return prepared;
}

} // namespace Zur::Vorn::Installer
