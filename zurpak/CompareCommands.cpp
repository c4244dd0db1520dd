#include "zurpak/Commands.h"

#include "zurpak/InstalledItems.h"
#include "zurpak/Names.h"
#include "zurpak/Report.h"

#include "Pak/ArchiveSource.h"
#include "Pak/ArchiveTable.h"
#include "Pak/ReaderRules.h"
#include "Pak/CompareFile.h"
#include "Pak/CompareTree.h"
#include "Fs/FolderEntry.h"
#include "Fs/OpenChecked.h"
#include "Pak/ExpectedTree.h"

#include "Product/ForEachItemAtOnce.h"
#include "Product/ItemEntry.h"
#include "Product/Layout.h"
#include "Product/PathPlan.h"

#include <algorithm>
#include <cerrno>
#include <iostream>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace Zur::Vorn::Zurpak {

namespace {

// The trees of bundles that verify holds at once, beyond which the items read so far are
// compared, and let go, before the next item's table is read.
constexpr std::uint64_t gTreesAtOnce = 64u << 20;

// `extract` takes no shorter folder path than one byte, so no name it cannot write below such a
// folder can ever be extracted: that is what a name is judged by when a folder is compared.
constexpr std::size_t gShortestFolder = 1;

// Lines in the order they arose, each for standard output or, when it is trouble, for
// standard error.
class Lines {
public:
    void Out(const std::string& line) { mLines.emplace_back(false, line); }
    void Trouble(const std::string& line) { mLines.emplace_back(true, line); }
    // Writes them out, standard output flushed before each line of standard error so that a
    // terminal shows them in order.
    void Print() const
    {
        for (const auto& [trouble, line] : mLines) {
            if (trouble) {
                std::cout.flush();
                ReportError(line);
            } else {
                std::cout << line << '\n';
            }
        }
        std::cout.flush();
    }

private:
    std::vector<std::pair<bool, std::string>> mLines;
};

std::string Describe(const Pak::Difference& difference)
{
    using Kind = Pak::Difference::Kind;
    switch (difference.mKind) {
    case Kind::Missing:
        return "missing";
    case Kind::Extra:
        return "extra";
    case Kind::Differs:
        if (difference.mArchiveSize != difference.mDiskSize)
            return "differs: " + std::to_string(difference.mArchiveSize) +
                   " bytes in the archive, " + std::to_string(difference.mDiskSize) + " on disk";
        // Counted from 1, as cmp counts.
        return "differs at byte " + std::to_string(difference.mOffset + 1);
    case Kind::NotAFolder:
        return "not a folder";
    case Kind::NotAFile:
        return "not a file";
    case Kind::Link:
        return "link";
    case Kind::OthersHardLink:
        return difference.mProblem;
    case Kind::CannotRead:
        return "cannot read: " + difference.mProblem;
    }
    return "";
}

// Each difference as "<label>: <path on disk>: <what>", the label left out when empty; what
// cannot be read is trouble.
Pak::DifferenceSink Printer(Lines& lines, const std::string& label, const std::string& root)
{
    return [&lines, label, root](const Pak::Difference& difference) {
        const std::string line = (label.empty() ? "" : label + ": ") +
                                 Escaped(Inside(root, difference.mPath)) + ": " +
                                 Describe(difference);
        if (difference.mKind == Pak::Difference::Kind::CannotRead)
            lines.Trouble(line);
        else
            lines.Out(line);
    };
}

std::string Count(std::uint64_t count, const char* one, const char* many)
{
    return std::to_string(count) + " " + (count == 1 ? one : many);
}

std::string Summary(const Pak::TreeComparison& comparison)
{
    if (comparison.mUnreadable == 0)
        return comparison.mDifferences == 0
                   ? "matches"
                   : Count(comparison.mDifferences, "difference", "differences");
    return (comparison.mDifferences == 0
                ? std::string("no difference found")
                : Count(comparison.mDifferences, "difference", "differences")) +
           ", " + Count(comparison.mUnreadable, "path", "paths") + " could not be read";
}

int Status(const Pak::TreeComparison& comparison)
{
    return comparison.mUnreadable ? gTrouble : comparison.mDifferences ? gFailure : gSuccess;
}

int Unreadable(const std::string& archive, const std::string& reason)
{
    ReportError(Escaped(archive) + ": " + reason);
    return gTrouble;
}

// The pak item: one file, never reached through a link at its own name.
Pak::TreeComparison ComparePlainFile(const Fs::FileWindow& archive, const Product::ItemEntry& entry,
                                     const std::string& destination,
                                     const Pak::DifferenceSink& report)
{
    Pak::TreeComparison comparison;
    const Pak::DifferenceSink counted = [&](const Pak::Difference& difference) {
        ++(difference.mKind == Pak::Difference::Kind::CannotRead ? comparison.mUnreadable
                                                                 : comparison.mDifferences);
        report(difference);
    };
    // Its folder is reached as the installer reaches it, by the trusted walk.
    const Fs::FolderEntry place(destination);
    if (place.Folder() < 0) {
        Pak::Difference difference{place.Error() == ENOENT ? Pak::Difference::Kind::Missing
                                                           : Pak::Difference::Kind::CannotRead,
                                   ""};
        if (place.Error() != ENOENT)
            difference.mProblem = place.Problem();
        counted(difference);
        return comparison;
    }
    Pak::CompareBuffers buffers;
    Pak::CompareFile(archive, entry.mOffset, entry.mSize, place.Folder(),
                     Fs::OthersMayLinkIn(place.Folder()), place.Name(), "", buffers, counted);
    return comparison;
}

} // namespace

int CompareCommand(const std::string& archive, const std::string& dir, bool dereference,
                   const Pak::NameFilter& excluded)
{
    const Pak::ArchiveSource source(archive);
    if (!source.IsOpen())
        return Unreadable(archive, "cannot open: " + source.Problem());
    const Pak::ExpectedTree tree(source.Window(), gShortestFolder);
    if (!tree.IsArchive())
        return Unreadable(archive, Pak::Describe(tree.GetDamage(), Quoted));
    if (tree.IsDamaged()) {
        Unreadable(archive, Pak::Describe(tree.GetDamage(), Quoted));
        return Unreadable(dir, "not compared: the archive is damaged");
    }
    Lines lines;
    Pak::CompareOptions options;
    options.mFollowLinks = dereference;
    options.mExcluded = excluded;
    const Pak::TreeComparison comparison =
        Pak::CompareTree(tree, source.Window(), dir, true, Printer(lines, "", dir), options);
    lines.Out(Escaped(dir) + ": " + Summary(comparison));
    lines.Print();
    return Status(comparison);
}

namespace {

// What one item's comparison says, and its exit status.
struct ItemVerdict {
    Lines mLines;
    int mStatus = gSuccess;
};

// Compares one installed item with its entry.
ItemVerdict VerifyItem(const Fs::FileWindow& archive, const Item& item, bool tableComplete)
{
    const std::string label = item.mLayout->mName;
    ItemVerdict verdict;
    Lines& lines = verdict.mLines;
    const auto trouble = [&](const std::string& reason, const std::string& summary) {
        lines.Trouble(label + ": " + reason);
        lines.Out(label + ": " + summary);
        verdict.mStatus = gTrouble;
    };
    if (!item.mEntry && !tableComplete)
        trouble("the archive's table ends before any entry " + Escaped(item.mEntryName),
                "not in the archive in full");
    else if (!item.mEntry) {
        lines.Out(label + ": the archive holds no entry " + Escaped(item.mEntryName));
        lines.Out(label + ": not in the archive");
        verdict.mStatus = gFailure;
    } else if (!item.mEntry->mWhole)
        trouble(Escaped(item.mEntryName) + " is cut short in the archive",
                "not in the archive in full");
    else if (item.mTree && item.mTree->IsDamaged())
        trouble(Escaped(item.mEntryName) + ": " + Pak::Describe(item.mTree->GetDamage(), Quoted),
                "nested archive is damaged");
    else if (item.mTree && !item.mTree->MakesFolder()) {
        // The installer then has nothing to place, and reports the item not found.
        lines.Out(label + ": cannot be installed: " + Escaped(item.mEntryName) +
                  " holds no entry that expansion makes");
        verdict.mStatus = gFailure;
    } else {
        const Pak::DifferenceSink report = Printer(lines, label, item.mDestination);
        const Pak::TreeComparison comparison =
            item.mTree ? Pak::CompareTree(*item.mTree, item.mEntry->mWindow, item.mDestination,
                                          false, report)
                       : ComparePlainFile(archive, *item.mEntry, item.mDestination, report);
        lines.Out(label + ": " + Summary(comparison));
        verdict.mStatus = Status(comparison);
    }
    return verdict;
}

} // namespace

Items FindItems(const Product::PathPlan& plan, const Pak::ArchiveTable& table,
                const Fs::FileWindow& archive)
{
    const auto entries = Product::FindItemEntries(archive, table, plan);
    Items items;
    for (std::size_t kind = 0; kind < Product::gItemCount; ++kind) {
        Item& item = items[kind];
        item.mLayout = &Product::gLayout[kind];
        item.mEntryName = plan.mItems[kind].mEntryName;
        item.mDestination = plan.mItems[kind].mDestinationPath;
        item.mEntry = entries[kind];
    }
    return items;
}

namespace {

using Verdicts = std::array<ItemVerdict, Product::gItemCount>;

// The bundles' trees are read one after another, and compared at once, several at a time as
// long as the trees held stay within a bound.
Verdicts VerifyItems(const Fs::FileWindow& archive, const Product::PathPlan& plan, Items& items,
                     bool tableComplete)
{
    Verdicts verdicts;
    std::array<bool, Product::gItemCount> pending{};
    std::uint64_t held = 0;
    const auto compare = [&] {
        Product::ForEachItemAtOnce([&](std::size_t kind) {
            if (pending[kind])
                verdicts[kind] = VerifyItem(archive, items[kind], tableComplete);
        });
        for (std::size_t kind = 0; kind < Product::gItemCount; ++kind)
            if (pending[kind])
                items[kind].mTree.reset();
        pending = {};
        held = 0;
    };
    for (std::size_t kind = 0; kind < Product::gItemCount; ++kind) {
        Item& item = items[kind];
        if (item.mEntry && item.mEntry->mWhole && item.mLayout->mBundle) {
            // A name is judged by what the installer can write: the bundle is expanded into its
            // folder in the staging folder, and renamed into place from there.
            item.mTree = std::make_unique<Pak::ExpectedTree>(
                item.mEntry->mWindow, plan.mItems[kind].mExpandedPath.size());
            held += item.mTree->MemoryBytes();
        }
        pending[kind] = true;
        if (held > gTreesAtOnce)
            compare();
    }
    compare();
    return verdicts;
}

} // namespace

std::optional<std::array<int, Product::gItemCount>> JudgeInstalledItems(const std::string& archive,
                                                                        const std::string& baseName,
                                                                        const ItemStrings& prefixes,
                                                                        int& status)
{
    status = gTrouble;
    const Pak::ArchiveSource source(archive);
    if (!source.IsOpen()) {
        Unreadable(archive, "cannot open: " + source.Problem());
        return std::nullopt;
    }
    // The installer then installs nothing from it, whatever stands on disk: nothing matches.
    if (const char* distrust = source.Distrust()) {
        std::cout << UnreadByZurinstall(archive, distrust) << '\n';
        status = gFailure;
        return std::nullopt;
    }
    const Pak::ArchiveTable table(source.Window());
    if (!table.IsArchive() || !Pak::gArchiveReading.Accepts(table.Version())) {
        Unreadable(archive, "not a valid archive");
        return std::nullopt;
    }
    // The paths the installer forms; it refuses an archive path too short to name its staging
    // folder after.
    Product::PathPlan plan = Product::PathPlan::FromArguments(archive, baseName, prefixes);
    if (!plan.FormStaging()) {
        Unreadable(archive,
                   "zurinstall installs nothing from an archive path shorter than 7 bytes");
        return std::nullopt;
    }
    Items items = FindItems(plan, table, source.Window());
    const Verdicts verdicts = VerifyItems(source.Window(), plan, items,
                                          table.GetEnd() == Pak::ArchiveTable::End::Complete);
    std::array<int, Product::gItemCount> statuses{};
    status = gSuccess;
    for (std::size_t kind = 0; kind < Product::gItemCount; ++kind) {
        verdicts[kind].mLines.Print();
        statuses[kind] = verdicts[kind].mStatus;
        status = std::max(status, verdicts[kind].mStatus);
    }
    return statuses;
}

int VerifyCommand(const std::string& archive, const std::string& baseName,
                  const ItemStrings& prefixes)
{
    int status = gTrouble;
    JudgeInstalledItems(archive, baseName, prefixes, status);
    return status;
}

} // namespace Zur::Vorn::Zurpak
