#include "zurpak/Commands.h"
#include "zurpak/InstalledItems.h"
#include "zurpak/Json.h"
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

// What plan found of one item.
struct PlannedItem {
    std::string mName;
    std::string mEntryName;
    // gWhole, "cut short", "not in the archive", "not read", "damaged" (mDamage says how) or
    // "holds no entry that expansion makes".
    std::string mEntryState;
    std::string mDamage;
    std::string mDestination;
    std::string mStands;
    // Why it cannot be renamed into place; empty when it can.
    std::string mWhyNotPlaced;
};

struct Warning {
    std::string mWhat;
    std::string mPath;
    std::string mReason;
};

// What a plan says, in the order a person reads it: the paths, each item, then the warnings.
struct Report {
    // Empty when the arguments form no staging folder.
    std::string mStagingDir;
    std::string mLogPath;
    std::vector<PlannedItem> mItems;
    std::vector<Warning> mWarnings;
    bool mInstallsEverything = true;

    void Warn(const std::string& what, const std::string& path, const std::string& reason)
    {
        mWarnings.push_back({what, path, reason});
    }
};

std::string LastLine(const Report& report)
{
    return report.mInstallsEverything ? "zurinstall would install every item"
                                      : "zurinstall would not install every item";
}

void PrintLines(const Report& report)
{
    if (report.mStagingDir.empty())
        std::cout << "staging folder: none\n";
    else
        std::cout << "staging folder: " << Escaped(report.mStagingDir)
                  << "\nlog: " << Escaped(report.mLogPath) << '\n';
    for (const PlannedItem& item : report.mItems) {
        const std::string& label = item.mName;
        std::cout << label << ": entry " << Quoted(item.mEntryName) << ": " << item.mEntryState
                  << (item.mDamage.empty() ? "" : ": " + item.mDamage) << '\n'
                  << label << ": destination " << Escaped(item.mDestination) << ": " << item.mStands
                  << '\n'
                  << label << ": "
                  << (item.mWhyNotPlaced.empty() ? "placed by rename"
                                                 : "cannot be placed: " + item.mWhyNotPlaced)
                  << '\n';
    }
    for (const Warning& warning : report.mWarnings)
        std::cout << "warning: " << warning.mWhat << ": " << Escaped(warning.mPath) << ": "
                  << warning.mReason << '\n';
    std::cout << LastLine(report) << '\n';
}

// The same facts as one JSON object, each path as it is rather than escaped for a line.
void PrintJson(const Report& report)
{
    JsonWriter json;
    json.Open('{').Key("staging_folder").StringOrNull(report.mStagingDir);
    json.Key("log").StringOrNull(report.mLogPath).Key("items").Open('[');
    for (const PlannedItem& item : report.mItems) {
        json.Open('{').Key("name").String(item.mName).Key("entry").String(item.mEntryName);
        json.Key("entry_state").String(item.mEntryState).Key("damage").StringOrNull(item.mDamage);
        json.Key("destination").String(item.mDestination).Key("stands").String(item.mStands);
        json.Key("placed_by_rename").Bool(item.mWhyNotPlaced.empty());
        json.Key("not_placed_because").StringOrNull(item.mWhyNotPlaced).Close('}');
    }
    json.Close(']').Key("warnings").Open('[');
    for (const Warning& warning : report.mWarnings) {
        json.Open('{').Key("what").String(warning.mWhat).Key("path").String(warning.mPath);
        json.Key("reason").String(warning.mReason).Close('}');
    }
    json.Close(']').Key("installs_every_item").Bool(report.mInstallsEverything);
    json.Key("verdict").String(LastLine(report)).Close('}');
    std::cout << json.Text() << '\n';
}

int Print(const Report& report, bool json)
{
    if (json)
        PrintJson(report);
    else
        PrintLines(report);
    return report.mInstallsEverything ? gInstallsEverything : gInstallsNotEverything;
}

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
void JudgeEntry(const Item& item, bool read, std::size_t expandedPathLength, PlannedItem& planned)
{
    std::string& state = planned.mEntryState;
    if (!read)
        state = "not read";
    else if (!item.mEntry)
        state = "not in the archive";
    else if (!item.mEntry->mWhole)
        state = "cut short";
    else
        state = gWhole;
    if (state != gWhole || !item.mLayout->mBundle)
        return;
    const Pak::ExpectedTree tree(item.mEntry->mWindow, expandedPathLength);
    if (tree.IsDamaged()) {
        state = "damaged";
        planned.mDamage = Pak::Describe(tree.GetDamage(), Quoted);
    } else if (!tree.MakesFolder()) {
        // The installer then has nothing to place, and reports the item not found.
        state = "holds no entry that expansion makes";
    }
}

void PlanItem(const Item& item, const Product::ItemPaths& paths, bool read,
              const StagingPlace& staging, Report& report)
{
    PlannedItem planned{item.mLayout->mName, item.mEntryName, "", "", item.mDestination, "", ""};
    JudgeEntry(item, read, paths.mExpandedPath.size(), planned);
    const Fs::FolderEntry destination(item.mDestination);
    planned.mStands = destination.Folder() < 0
                          ? "nothing: its folder cannot be opened"
                          : WhatStands(Fs::LookAt(destination.Folder(), destination.Name().c_str()),
                                       *item.mLayout);
    planned.mWhyNotPlaced = WhyNotPlaced(destination, staging, report);
    report.mInstallsEverything = report.mInstallsEverything && planned.mEntryState == gWhole &&
                                 planned.mWhyNotPlaced.empty();
    report.mItems.push_back(std::move(planned));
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
                const ItemStrings& prefixes, bool json)
{
    Product::PathPlan plan = Product::PathPlan::FromArguments(archive, baseName, prefixes);
    Report report;
    if (!plan.FormStaging()) {
        report.mInstallsEverything = false;
        WarnOfPaths(plan, report);
        return Print(report, json);
    }
    report.mStagingDir = plan.mStagingDir;
    report.mLogPath = plan.mLogPath;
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
    return Print(report, json);
}

} // namespace Zur::Vorn::Zurpak
