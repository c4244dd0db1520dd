#include "zurpak/Commands.h"

#include "zurpak/Names.h"

#include "Pak/ArchiveSource.h"
#include "Pak/ReaderRules.h"
#include "Pak/CheckArchive.h"
#include "Pak/CollectTree.h"
#include "Pak/Expand.h"
#include "Pak/ExtractionFolder.h"
#include "Pak/TableInNameOrder.h"
#include "Pak/WriteArchive.h"

#include "Fs/Descriptor.h"
#include "Fs/ErrorText.h"
#include "Fs/TrustedPath.h"

#include "Product/BundleEntries.h"
#include "Product/Layout.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <iostream>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace Zur::Vorn::Zurpak {

namespace {

int Fail(const std::string& problem)
{
    std::cerr << "zurpak: " << problem << '\n';
    return 1;
}

int Report(const Pak::Outcome& outcome)
{
    return outcome.Succeeded() ? 0 : Fail(Pak::Describe(outcome));
}

// What zurpak makes is 0644 for a file and 0755 for a folder, less its umask, and given that mode
// exactly: a folder's default access list would otherwise take the umask's place, and could let
// another user write what is made in it.
mode_t Umask()
{
    const mode_t mask = umask(0);
    umask(mask);
    return mask;
}

} // namespace

int CreateCommand(const std::string& archive, const std::string& dir, bool dereference)
{
    std::vector<Pak::PackEntry> entries;
    const Pak::Outcome collected = Pak::CollectTree(dir, dereference, entries);
    if (!collected.Succeeded())
        return Fail(Pak::Describe(collected));
    return Report(Pak::CreateArchive(archive, entries, 0644 & ~Umask()));
}

int BundleCommand(const std::string& archive, const std::string& baseName, const ItemStrings& trees,
                  bool dereference)
{
    std::vector<Pak::PackEntry> items;
    for (std::size_t kind = 0; kind < Product::gItemCount; ++kind) {
        const Product::ItemLayout& layout = Product::gLayout[kind];
        const std::string name = Product::EntryName(baseName, layout);
        if (!layout.mBundle) {
            // Looked at through the trusted walk, and packed only if the walk meets the same file
            // again when the archive is written.
            const Fs::Opened file = Fs::OpenTrusted(trees[kind], Fs::Wanted::File,
                                                    Fs::gKernelLinks | Fs::gCheckHardLinks);
            if (!file)
                return Fail(trees[kind] + ": " + file.mProblem);
            const struct stat& status = file.mStatus;
            Pak::PackEntry entry =
                Pak::PackEntry::File(name, trees[kind], std::uint64_t(status.st_size));
            entry.mSourceIdentity = std::make_pair(status.st_dev, status.st_ino);
            items.push_back(std::move(entry));
            continue;
        }
        std::vector<Pak::PackEntry> entries;
        const Pak::Outcome collected = Pak::CollectTree(trees[kind], dereference, entries);
        if (!collected.Succeeded())
            return Fail(Pak::Describe(collected));
        // Expansion makes a bundle's folder only for an entry to go in it: from an empty folder,
        // zurinstall would have nothing to place, and report the item not found.
        if (entries.empty())
            return Fail(Escaped(trees[kind]) + ": the " + layout.mName +
                        " folder is empty, and zurinstall cannot install an empty bundle");
        items.push_back(Pak::PackEntry::Archive(name, std::move(entries)));
    }
    std::sort(items.begin(), items.end(),
              [](const Pak::PackEntry& a, const Pak::PackEntry& b) { return a.mName < b.mName; });
    return Report(Pak::CreateArchive(archive, items, 0644 & ~Umask()));
}

int ListCommand(const std::string& archive, bool withOffsets)
{
    const Pak::ArchiveSource source(archive);
    if (!source.IsOpen())
        return Fail(Escaped(archive) + ": cannot open: " + source.Problem());
    // Read as it is printed, without holding the table.
    Pak::TableInNameOrder table(source.Window());
    if (!table.IsArchive() || !Pak::gArchiveReading.Accepts(table.Version()))
        return Fail(Escaped(archive) + ": not a valid archive");
    // Byte-wise name order; records of one name in table order.
    const std::uint32_t records = table.List([&](const Pak::FileInfo& record, std::uint32_t) {
        std::cout << record.mSize << '\t';
        if (withOffsets)
            std::cout << record.mOffset << '\t';
        std::cout << Escaped(record.mPath) << '\n';
    });
    const std::string listed =
        std::to_string(records) + " of " + std::to_string(table.Count()) + " records listed";
    if (table.GetEnd() == Pak::TableInNameOrder::End::CutShort)
        return Fail(Escaped(archive) + ": the table is cut short at byte " +
                    std::to_string(source.Size()) + ": " + listed);
    if (table.GetEnd() == Pak::TableInNameOrder::End::EmptyName)
        return Fail(Escaped(archive) + ": record " + std::to_string(records) +
                    " has an empty name, past which the table cannot be read: " + listed);
    return 0;
}

int CheckCommand(const std::string& archive)
{
    std::vector<Pak::Finding> findings;
    // As for compare: a file that cannot be read at all is trouble, not a finding.
    if (const Pak::Outcome opened = Pak::CheckArchive(archive, findings, Product::BundleEntries);
        !opened.Succeeded()) {
        Fail(Escaped(opened.mPath) + ": " + opened.mProblem);
        return 2;
    }
    for (const Pak::Finding& finding : findings) {
        if (finding.mKind == Pak::Finding::Kind::Untrusted) {
            std::cout << UnreadByZurinstall(archive, finding.mProblem) << '\n';
            continue;
        }
        std::cout << Escaped(archive);
        for (const std::string& nested : finding.mNesting)
            std::cout << " > " << Escaped(nested);
        // A finding that names the header itself ("header cut short") does not name it twice.
        if (finding.mRecord < 0)
            std::cout << (finding.mProblem.rfind("header ", 0) == 0 ? ": " : ": header: ");
        else
            std::cout << ": record " << finding.mRecord << " " << Quoted(finding.mPath) << ": ";
        // Of a product's bundle, zurpak says what it means for the installation.
        if (finding.mKind == Pak::Finding::Kind::MakesNothing)
            std::cout << "the bundle's archive holds no entry that expansion makes: zurinstall "
                         "cannot install the item\n";
        else
            std::cout << finding.mProblem << '\n';
    }
    if (findings.empty())
        std::cout << Escaped(archive) << ": no problems found\n";
    return findings.empty() ? 0 : 1;
}

int ExtractCommand(const std::string& archive, const std::string& dir)
{
    // Nothing is made below DIR for what is no archive.
    const Pak::ArchiveSource source(archive);
    if (!source.IsOpen())
        return Fail(Escaped(archive) + ": cannot open: " + source.Problem());
    // Another user's link, on the way to DIR or at its name, could lead anywhere: into root's
    // own folders, when root extracts.
    const Pak::ExtractionFolder folder(dir);
    if (folder.IsRefused())
        return Fail(Escaped(dir) + ": " + folder.Problem());
    // As mkdir says it: DIR is made, its missing parents are not.
    if (folder.IsUnmakeable())
        return Fail("cannot make " + Escaped(dir) + ": " + folder.Problem());
    const mode_t mask = Umask();
    Pak::ExpandOptions options;
    options.mExactModes = true;
    options.mNewFileMode = 0644 & ~mask;
    options.mNewFolderMode = 0755 & ~mask;
    const Pak::ExpandReport report = folder.Expand(source.Window(), options);
    if (const Pak::ExpandReport::Unreached& unreached = report.mUnreached; unreached.mError != 0) {
        if (folder.IsMissing())
            return Fail("cannot make " + Escaped(dir) + ": " + unreached.mProblem);
        return Fail(Escaped(unreached.mPath) + ": " + unreached.mProblem);
    }
    for (const std::string& skipped : report.mSkipped)
        std::cerr << "zurpak: warning: skipped " << Quoted(skipped)
                  << ": a \"..\" component would leave the target\n";
    if (report.mDamage.mKind == Pak::Damage::Kind::NotAnArchive)
        return Fail(Escaped(archive) + ": " + Pak::Describe(report.mDamage, Quoted));
    for (const Pak::ExpandReport::Unwritten& unwritten : report.mUnwritten)
        std::cerr << "zurpak: cannot write " << Quoted(unwritten.mPath) << " below " << Escaped(dir)
                  << ": " << unwritten.mProblem << '\n';
    if (report.mDamage.IsDamaged())
        std::cerr << "zurpak: " << Escaped(archive) << ": " << Pak::Describe(report.mDamage, Quoted)
                  << "\n";
    return report.Complete() ? 0 : 1;
}

} // namespace Zur::Vorn::Zurpak
