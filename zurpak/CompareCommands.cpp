#include "Commands.h"

#include "Pak/ArchiveSource.h"
#include "Pak/CompareFile.h"
#include "Pak/CompareTree.h"
#include "Pak/ErrorText.h"
#include "Pak/ForEachItemAtOnce.h"
#include "Pak/InputFile.h"
#include "Pak/Manager.h"
#include "Pak/ProductLayout.h"

#include <cerrno>
#include <fcntl.h>
#include <iostream>
#include <sstream>
#include <unistd.h>

namespace Pak = Zur::Vorn::Pak;

namespace {

constexpr int gDiffers = 1;
constexpr int gUnreadable = 2;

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
            return "differs: " + std::to_string(difference.mArchiveSize) + " bytes in the archive, " +
                   std::to_string(difference.mDiskSize) + " on disk";
        return "differs at byte " + std::to_string(difference.mOffset);
    case Kind::NotAFolder:
        return "not a folder";
    case Kind::NotAFile:
        return "not a file";
    case Kind::Link:
        return "link";
    case Kind::CannotRead:
        return "cannot read: " + difference.mReason;
    }
    return "";
}

// Prints each difference as "<label>: <path on disk>: <what>", the label left out when empty.
Pak::DifferenceSink Printer(std::ostream& out, const std::string& label, const std::string& root, std::uint64_t& count)
{
    return [&out, &label, &root, &count](const Pak::Difference& difference) {
        ++count;
        out << (label.empty() ? "" : label + ": ") << (difference.mPath.empty() ? root : root + "/" + difference.mPath)
                  << ": " << Describe(difference) << '\n';
    };
}

std::string Summary(std::uint64_t differences)
{
    if (differences == 0)
        return "matches";
    return std::to_string(differences) + (differences == 1 ? " difference" : " differences");
}

std::uint64_t FileSize(Pak::InputFile& file)
{
    file.clear();
    file.seekg(0, std::ios::end);
    const std::streamoff size = file.tellg();
    return size < 0 ? 0 : std::uint64_t(size);
}

int Unreadable(const std::string& archive, const std::string& reason)
{
    std::cerr << "zurpak: " << archive << ": " << reason << '\n';
    return gUnreadable;
}

// The pak item: one file, never reached through a link at its own name.
std::uint64_t ComparePlainFile(Pak::InputFile& file, const Pak::FileInfo& entry, const std::string& destination,
                               const Pak::DifferenceSink& report)
{
    const std::string::size_type slash = destination.rfind('/');
    const std::string folderPath = slash == std::string::npos ? "." : slash == 0 ? "/" : destination.substr(0, slash);
    const std::string name = slash == std::string::npos ? destination : destination.substr(slash + 1);
    const int folder = open(folderPath.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0) {
        Pak::Difference difference{errno == ENOENT ? Pak::Difference::Kind::Missing : Pak::Difference::Kind::CannotRead, ""};
        if (errno != ENOENT)
            difference.mReason = Pak::ErrorText(errno);
        report(difference);
        return 1;
    }
    const bool differs = Pak::CompareFile(file, entry.mOffset, entry.mSize, folder, name, "", report);
    close(folder);
    return differs ? 1 : 0;
}

} // namespace

int CompareCommand(const std::string& archive, const std::string& dir)
{
    const Pak::ArchiveSource source(archive);
    if (!source.IsOpen())
        return Unreadable(archive, "cannot open: " + source.Problem());
    Pak::InputFile file(source.Window());
    std::uint64_t printed = 0;
    const Pak::TreeComparison comparison = Pak::CompareTree(file, 0, source.Size(), dir, true, Printer(std::cout, "", dir, printed));
    if (comparison.mDamage == "not an archive")
        return Unreadable(archive, "not an archive");
    if (!comparison.mDamage.empty()) {
        std::cout << archive << ": " << comparison.mDamage << '\n' << dir << ": the archive is damaged\n";
        return gDiffers;
    }
    std::cout << dir << ": " << Summary(comparison.mDifferences) << '\n';
    return comparison.mDifferences == 0 ? 0 : gDiffers;
}

namespace {

// What one item's comparison printed, and whether it matched.
struct ItemVerdict {
    std::string mText;
    bool mMatches = false;
};

// Compares one installed item with its entry, through an archive reader of its own.
ItemVerdict VerifyItem(const std::string& archive, const Pak::ItemLayout& layout, const std::string& entryName,
                       const Pak::FileInfo* entry, const std::string& destination)
{
    const std::string label = layout.mName;
    ItemVerdict verdict;
    std::ostringstream text;
    Pak::InputFile file(archive);
    // When the item cannot be compared: why, and the summary line that says so.
    std::string damage, summary;
    if (!file.good()) {
        damage = "cannot open the archive: " + Pak::ErrorText(errno);
        summary = "the archive cannot be read";
    } else if (!entry) {
        damage = "the archive holds no entry " + entryName;
        summary = "not in the archive";
    } else if (std::uint64_t(entry->mOffset) + entry->mSize > FileSize(file)) {
        damage = entryName + " is cut short in the archive";
        summary = "not in the archive in full";
    }
    std::uint64_t differences = 0;
    if (damage.empty()) {
        const Pak::DifferenceSink report = Printer(text, label, destination, differences);
        if (!layout.mBundle) {
            ComparePlainFile(file, *entry, destination, report);
        } else {
            const Pak::TreeComparison comparison = Pak::CompareTree(file, entry->mOffset, entry->mSize, destination, false, report);
            if (!comparison.mDamage.empty()) {
                damage = entryName + ": " + comparison.mDamage;
                summary = "nested archive is damaged";
            }
        }
    }
    if (!damage.empty())
        text << label << ": " << damage << '\n' << label << ": " << summary << '\n';
    else
        text << label << ": " << Summary(differences) << '\n';
    verdict.mText = text.str();
    verdict.mMatches = damage.empty() && differences == 0;
    return verdict;
}

} // namespace

int VerifyCommand(const std::string& archive, const std::string& baseName, const std::array<std::string, 5>& prefixes)
{
    const Pak::ArchiveSource source(archive);
    if (!source.IsOpen())
        return Unreadable(archive, "cannot open: " + source.Problem());
    const Pak::Manager manager(source.Window());
    if (!manager.IsValid())
        return Unreadable(archive, "not a valid archive");
    // The items are independent: each is compared on a thread of its own, and their lines are
    // printed afterwards in item order.
    std::array<ItemVerdict, Pak::gItemCount> verdicts;
    Pak::ForEachItemAtOnce([&](std::size_t kind) {
        const Pak::ItemLayout& layout = Pak::gProductLayout[kind];
        Pak::FileInfo key;
        key.mPath = Pak::EntryName(baseName, layout);
        const auto found = manager.GetFileInfos().find(key);
        const Pak::FileInfo* entry = found == manager.GetFileInfos().end() ? nullptr : &*found;
        verdicts[kind] = VerifyItem(archive, layout, key.mPath, entry, prefixes[kind] + Pak::InstalledName(baseName, layout));
    });
    bool matches = true;
    for (const ItemVerdict& verdict : verdicts) {
        std::cout << verdict.mText;
        matches = matches && verdict.mMatches;
    }
    return matches ? 0 : gDiffers;
}
