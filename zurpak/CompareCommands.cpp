#include "Commands.h"

#include "Pak/CompareFile.h"
#include "Pak/CompareTree.h"
#include "Pak/ErrorText.h"
#include "Pak/InputFile.h"
#include "Pak/Manager.h"
#include "Pak/ProductLayout.h"

#include <cerrno>
#include <fcntl.h>
#include <iostream>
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
Pak::DifferenceSink Printer(const std::string& label, const std::string& root, std::uint64_t& count)
{
    return [&label, &root, &count](const Pak::Difference& difference) {
        ++count;
        std::cout << (label.empty() ? "" : label + ": ") << (difference.mPath.empty() ? root : root + "/" + difference.mPath)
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
    Pak::InputFile file(archive);
    if (!file.good())
        return Unreadable(archive, "cannot open: " + Pak::ErrorText(errno));
    std::uint64_t printed = 0;
    const Pak::TreeComparison comparison = Pak::CompareTree(file, 0, FileSize(file), dir, true, Printer("", dir, printed));
    if (comparison.mDamage == "not an archive")
        return Unreadable(archive, "not an archive");
    if (!comparison.mDamage.empty()) {
        std::cout << archive << ": " << comparison.mDamage << '\n' << dir << ": the archive is damaged\n";
        return gDiffers;
    }
    std::cout << dir << ": " << Summary(comparison.mDifferences) << '\n';
    return comparison.mDifferences == 0 ? 0 : gDiffers;
}

int VerifyCommand(const std::string& archive, const std::string& baseName, const std::array<std::string, 5>& prefixes)
{
    const Pak::Manager manager(archive);
    if (!manager.IsValid())
        return Unreadable(archive, "not a valid archive");
    Pak::InputFile file(archive);
    if (!file.good())
        return Unreadable(archive, "cannot open: " + Pak::ErrorText(errno));
    const std::uint64_t fileSize = FileSize(file);
    bool matches = true;
    for (std::size_t kind = 0; kind < Pak::gItemCount; ++kind) {
        const Pak::ItemLayout& layout = Pak::gProductLayout[kind];
        const std::string label = layout.mName;
        const std::string entryName = Pak::EntryName(baseName, layout);
        const std::string destination = prefixes[kind] + Pak::InstalledName(baseName, layout);
        Pak::FileInfo key;
        key.mPath = entryName;
        const auto entry = manager.GetFileInfos().find(key);
        std::string damage;
        if (entry == manager.GetFileInfos().end())
            damage = "the archive holds no entry " + entryName;
        else if (std::uint64_t(entry->mOffset) + entry->mSize > fileSize)
            damage = entryName + " is cut short in the archive";
        std::uint64_t differences = 0;
        if (damage.empty()) {
            const Pak::DifferenceSink report = Printer(label, destination, differences);
            if (!layout.mBundle) {
                ComparePlainFile(file, *entry, destination, report);
            } else {
                const Pak::TreeComparison comparison = Pak::CompareTree(file, entry->mOffset, entry->mSize, destination, false, report);
                if (!comparison.mDamage.empty())
                    damage = entryName + ": " + comparison.mDamage;
            }
        }
        if (!damage.empty()) {
            const bool nested = layout.mBundle && entry != manager.GetFileInfos().end() &&
                                std::uint64_t(entry->mOffset) + entry->mSize <= fileSize;
            std::cout << label << ": " << damage << '\n'
                      << label << ": " << (nested ? "nested archive is damaged" : "not in the archive in full") << '\n';
            matches = false;
            continue;
        }
        std::cout << label << ": " << Summary(differences) << '\n';
        matches = matches && differences == 0;
    }
    return matches ? 0 : gDiffers;
}
