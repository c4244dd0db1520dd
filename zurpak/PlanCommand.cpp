#include "zurpak/Commands.h"
#include "zurpak/InstalledItems.h"
#include "zurpak/Names.h"
#include "zurpak/Report.h"

#include "Fs/ErrorText.h"
#include "Fs/FolderEntry.h"
#include "Fs/LookAt.h"
#include "Fs/OneWalk.h"
#include "Fs/Ownership.h"
#include "Fs/PathNames.h"

#include "Pak/ArchiveSource.h"
#include "Pak/ArchiveTable.h"
#include "Pak/Damage.h"
#include "Pak/ExpectedTree.h"
#include "Pak/ReaderRules.h"

#include "Product/PathPlan.h"
#include "Product/PathWarnings.h"

#include <cerrno>
#include <fcntl.h>
#include <iostream>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace Zur::Vorn::Zurpak {

namespace {

// plan's statuses, as zurpak's own: all installs, not all does, trouble (gTrouble).
constexpr int gInstallsEverything = gSuccess;
constexpr int gInstallsNotEverything = gFailure;
// The state of an entry zurinstall installs from.
const std::string gWhole = "whole";

// What a plan says, in the order a person reads it: the paths, each item, then the warnings.
struct Report {
    std::vector<std::string> mLines;
    std::vector<std::string> mWarnings;
    bool mInstallsEverything = true;

    void Line(const std::string& line) { mLines.push_back(line); }
    void Warn(const std::string& what, const std::string& path, const std::string& reason)
    {
        mWarnings.push_back("warning: " + what + ": " + Escaped(path) + ": " + reason);
    }
    int Print() const
    {
        for (const std::string& line : mLines)
            std::cout << line << '\n';
        for (const std::string& line : mWarnings)
            std::cout << line << '\n';
        std::cout << (mInstallsEverything ? "zurinstall would install every item"
                                          : "zurinstall would not install every item")
                  << '\n';
        return mInstallsEverything ? gInstallsEverything : gInstallsNotEverything;
    }
};

// The folder the staging folder is made in, opened as zurinstall opens it: by the archive's own
// walk.
struct StagingPlace {
    std::optional<struct stat> mStatus;
};

StagingPlace LookAtStagingPlace(const Product::PathPlan& plan, Report& report)
{
    StagingPlace place;
    const std::string folder = Fs::SplitLastName(Fs::WithoutFinalSlash(plan.mStagingDir)).mFolder;
    const Fs::OneWalk walk = Fs::OpenByOneWalk(folder, plan.mArchivePath, Fs::Wanted::File);
    if (!walk.mFolder) {
        report.Warn("the staging folder cannot be made", plan.mStagingDir,
                    "its folder " + Escaped(folder) + " cannot be opened: " +
                        walk.mFolder.mProblem + " (the run would end with 13)");
        report.mInstallsEverything = false;
        return place;
    }
    const struct stat& status = walk.mFolder.mStatus;
    place.mStatus = status;
    const int fd = walk.mFolder.mFd.Get();
    if (faccessat(fd, ".", W_OK, AT_EACCESS) != 0) {
        report.Warn("the staging folder cannot be made", plan.mStagingDir,
                    "its folder " + Escaped(folder) + " is not writable: " + Fs::ErrorText(errno) +
                        " (the run would end with 13)");
        report.mInstallsEverything = false;
    }
    if (Fs::OwnershipOfOpen(fd, status, geteuid()) != Fs::Ownership::Safe)
        report.Warn("the staging folder lands in a folder another user may write", folder,
                    "zurinstall stages there all the same, in a folder of its own");
    return place;
}

// What stands at the destination's name, as a person calls it.
std::string WhatStands(const Fs::Look& look, const Product::ItemLayout& layout)
{
    using Kind = Fs::Look::Kind;
    const bool others = look.mStatus.st_uid != geteuid() && look.mStatus.st_uid != 0;
    switch (look.mKind) {
    case Kind::None:
        return look.mError == ENOENT ? "nothing" : "cannot look: " + Fs::ErrorText(look.mError);
    case Kind::Link:
        return std::string(others ? "another user's link" : "a link") +
               ", replaced, never followed";
    case Kind::Folder:
        return layout.mBundle ? "an earlier item" : "a folder where a file must be, replaced";
    case Kind::File:
        return layout.mBundle ? "a file where a folder must be, replaced" : "an earlier item";
    case Kind::Other:
        return "a pipe, device or socket, replaced";
    }
    return "";
}

// Why the item could not be renamed into place from the staging folder; empty when it can.
std::string WhyNotPlaced(const Fs::FolderEntry& destination, const StagingPlace& staging,
                         Report& report)
{
    const std::string folder = Escaped(destination.FolderPath());
    if (destination.Folder() < 0) {
        if (destination.Error() == ENOENT)
            report.Warn("a destination folder is missing", destination.FolderPath(),
                        "the run would wait 10 s for the item and end with 11");
        return "its folder " + folder + " cannot be opened: " + destination.Problem();
    }
    struct stat status {};
    if (fstat(destination.Folder(), &status) != 0)
        return "its folder " + folder + " cannot be looked at: " + Fs::ErrorText(errno);
    if (faccessat(destination.Folder(), ".", W_OK, AT_EACCESS) != 0)
        return "its folder " + folder + " is not writable: " + Fs::ErrorText(errno);
    if (staging.mStatus && staging.mStatus->st_dev != status.st_dev)
        return "its folder " + folder + " is on another file system than the staging folder";
    return "";
}

// The item's entry as zurinstall takes it: not read, not there, cut short, a nested archive
// whose expansion, as ExpectedTree foresees it from its table, ends in damage or makes nothing
// (zurinstall then fails the item), or whole. `expandedPathLength` is that of the folder it expands
// into.
std::string EntryState(const Item& item, bool read, std::size_t expandedPathLength)
{
    if (!read)
        return "not read";
    if (!item.mEntry)
        return "not in the archive";
    if (!item.mEntry->mWhole)
        return "cut short";
    if (item.mLayout->mBundle) {
        const Pak::ExpectedTree tree(item.mEntry->mWindow, expandedPathLength);
        if (tree.IsDamaged())
            return "damaged: " + Pak::Describe(tree.GetDamage(), Quoted);
        // The installer then has nothing to place, and reports the item not found.
        if (!tree.MakesFolder())
            return "holds no entry that expansion makes";
    }
    return gWhole;
}

void PlanItem(const Item& item, const Product::ItemPaths& paths, bool read,
              const StagingPlace& staging, Report& report)
{
    const std::string label = item.mLayout->mName;
    const std::string state = EntryState(item, read, paths.mExpandedPath.size());
    report.Line(label + ": entry " + Quoted(item.mEntryName) + ": " + state);
    report.mInstallsEverything = report.mInstallsEverything && state == gWhole;
    const Fs::FolderEntry destination(item.mDestination);
    const std::string stands =
        destination.Folder() < 0
            ? "nothing: its folder cannot be opened"
            : WhatStands(Fs::LookAt(destination.Folder(), destination.Name().c_str()),
                         *item.mLayout);
    report.Line(label + ": destination " + Escaped(item.mDestination) + ": " + stands);
    const std::string why = WhyNotPlaced(destination, staging, report);
    report.Line(label + ": " + (why.empty() ? "placed by rename" : "cannot be placed: " + why));
    report.mInstallsEverything = report.mInstallsEverything && why.empty();
}

void WarnOfPaths(const Product::PathPlan& plan, Report& report)
{
    if (const auto warning = Product::ArchiveNameWarning(plan.mArchivePath, plan.mBaseName))
        report.Warn(warning->mWhat, warning->mPath, Escaped(warning->mReason));
    for (const Product::PathWarning& warning : Product::PrefixWarnings(plan))
        report.Warn(warning.mWhat, warning.mPath, Escaped(warning.mReason));
}

} // namespace

int PlanCommand(const std::string& archive, const std::string& baseName,
                const ItemStrings& prefixes)
{
    Product::PathPlan plan = Product::PathPlan::FromArguments(archive, baseName, prefixes);
    Report report;
    if (!plan.FormStaging()) {
        report.Line("staging folder: none");
        report.mInstallsEverything = false;
        WarnOfPaths(plan, report);
        return report.Print();
    }
    report.Line("staging folder: " + Escaped(plan.mStagingDir));
    report.Line("log: " + Escaped(plan.mLogPath));
    const Pak::ArchiveSource source(archive);
    if (!source.IsOpen()) {
        ReportError(Escaped(archive) + ": cannot open: " + source.Problem());
        return gTrouble;
    }
    // What another user may write is not read, as zurinstall reads nothing of it.
    const char* distrust = source.Distrust();
    const Pak::ArchiveTable table(distrust ? Fs::FileWindow{-1, 0, 0} : source.Window());
    if (!distrust && (!table.IsArchive() || !Pak::gArchiveReading.Accepts(table.Version()))) {
        ReportError(Escaped(archive) + ": not a valid archive");
        return gTrouble;
    }
    const StagingPlace staging = LookAtStagingPlace(plan, report);
    const Items items = FindItems(plan, table, source.Window());
    for (std::size_t kind = 0; kind < Product::gItemCount; ++kind)
        PlanItem(items[kind], plan.mItems[kind], distrust == nullptr, staging, report);
    if (distrust) {
        report.Warn("the archive would not be read", archive,
                    std::string(distrust) + ": zurinstall installs nothing from it");
        report.mInstallsEverything = false;
    }
    WarnOfPaths(plan, report);
    return report.Print();
}

} // namespace Zur::Vorn::Zurpak
