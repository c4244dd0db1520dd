#include "zurpak/Commands.h"

#include "zurpak/Names.h"
#include "zurpak/Report.h"

#include "Pak/ArchiveSource.h"
#include "Pak/ReaderRules.h"
#include "Pak/CheckArchive.h"
#include "Pak/CollectTree.h"
#include "Pak/Expand.h"
#include "Pak/ExtractionFolder.h"
#include "Pak/TableInNameOrder.h"
#include "Pak/WriteArchive.h"

#include "Product/BundleEntries.h"
#include "Product/CollectProduct.h"
#include "Product/Layout.h"
#include "Product/PathWarnings.h"
#include "Product/ProductBases.h"

#include <cstdio>
#include <iostream>
#include <optional>
#include <set>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace Zur::Vorn::Zurpak {

namespace {

int Fail(const std::string& problem)
{
    ReportError(problem);
    return gFailure;
}

int Result(const Pak::Outcome& outcome)
{
    return outcome.Succeeded() ? gSuccess : Fail(Pak::Describe(outcome));
}

// Every problem met, one line each.
int FailAll(const std::vector<Pak::Outcome>& problems)
{
    for (const Pak::Outcome& problem : problems)
        ReportError(Pak::Describe(problem));
    return gFailure;
}

// What the format keeps no record of, said once for each kind: what is not kept, then how many
// of the tree's paths had it, `one` or `many` after the count, and the first few of them.
void WarnOfDropped(const char* notKept, const std::vector<std::string>& paths, const char* one,
                   const char* many)
{
    constexpr std::size_t gNamed = 3;
    if (paths.empty())
        return;
    std::string warning = std::string("the archive keeps no ") + notKept + ": " +
                          std::to_string(paths.size()) + " " + (paths.size() == 1 ? one : many) +
                          ": ";
    for (std::size_t at = 0; at < paths.size() && at < gNamed; ++at)
        warning += (at == 0 ? "" : ", ") + Escaped(paths[at]);
    if (paths.size() > gNamed)
        warning += " and " + std::to_string(paths.size() - gNamed) + " more";
    ReportWarning(warning);
}

void WarnOfWhatIsDropped(const Pak::TreeCollection& collected)
{
    WarnOfDropped("execute bit", collected.mExecutables,
                  "file has one, and is extracted and installed without it",
                  "files have one, and are extracted and installed without it");
    WarnOfDropped("hard link", collected.mHardLinks,
                  "name that shares its file with another is stored, and installed, in full",
                  "names that share their file with another are each stored, and installed, in "
                  "full");
    WarnOfDropped("symbolic link", collected.mLinksFollowed, "link is stored as what it leads to",
                  "links are stored as what they lead to");
}

// The outcome of writing an archive: once it is written, what of its trees it does not keep.
int Written(const Pak::Outcome& outcome, const Pak::TreeCollection& collected)
{
    if (outcome.Succeeded())
        WarnOfWhatIsDropped(collected);
    return Result(outcome);
}

// What zurinstall would make of the archive's path, in the words zurinstall says it in.
void WarnOfArchiveName(const std::string& archive, const std::string& baseName)
{
    if (const auto warning = Product::ArchiveNameWarning(archive, baseName))
        ReportWarning(warning->mWhat + ": " + Escaped(warning->mPath) + ": " +
                      Escaped(warning->mReason));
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

int CreateCommand(const std::string& archive, const std::string& dir,
                  const Pak::CollectOptions& options)
{
    std::vector<Pak::PackEntry> entries;
    const Pak::TreeCollection collected = Pak::CollectTree(dir, options, entries);
    if (!collected.Succeeded())
        return FailAll(collected.mProblems);
    return Written(Pak::CreateArchive(archive, entries, 0644 & ~Umask()), collected);
}

int BundleCommand(const std::string& archive, const std::string& baseName, const ItemStrings& trees,
                  const Pak::CollectOptions& options)
{
    WarnOfArchiveName(archive, baseName);
    std::vector<Pak::PackEntry> items;
    const Pak::TreeCollection collected = Product::CollectProduct(baseName, trees, options, items);
    if (!collected.Succeeded())
        return FailAll(collected.mProblems);
    return Written(Pak::CreateArchive(archive, items, 0644 & ~Umask()), collected);
}

int ListCommand(const std::string& archive, bool withOffsets)
{
    // Whatever keeps the listing from telling the archive as it is, is trouble.
    const auto trouble = [&](const std::string& problem) {
        ReportError(Escaped(archive) + ": " + problem);
        return gTrouble;
    };
    const Pak::ArchiveSource source(archive);
    if (!source.IsOpen())
        return trouble("cannot open: " + source.Problem());
    // Read as it is printed, without holding the table.
    Pak::TableInNameOrder table(source.Window());
    if (!table.IsArchive() || !Pak::gArchiveReading.Accepts(table.Version()))
        return trouble("not a valid archive");
    // Byte-wise name order; records of one name in table order. The first record, in table order,
    // whose data does not lie in the file is said as check says it.
    std::uint32_t outside = 0;
    std::optional<std::pair<std::uint32_t, std::string>> firstOutside;
    const std::uint32_t records = table.List([&](const Pak::FileInfo& record, std::uint32_t index) {
        std::cout << record.mSize << '\t';
        if (withOffsets)
            std::cout << record.mOffset << '\t';
        std::cout << Escaped(record.mPath) << '\n';
        if (record.mSize == 0 || record.DataEnd() <= source.Size())
            return;
        ++outside;
        if (!firstOutside || index < firstOutside->first)
            firstOutside = std::make_pair(index, record.mPath);
    });
    const std::string listed =
        std::to_string(records) + " of " + std::to_string(table.Count()) + " records listed";
    if (table.GetEnd() == Pak::TableInNameOrder::End::CutShort)
        return trouble("the table is cut short at byte " + std::to_string(source.Size()) + ": " +
                       listed);
    if (table.GetEnd() == Pak::TableInNameOrder::End::EmptyName)
        return trouble("record " + std::to_string(records) +
                       " has an empty name, past which the table cannot be read: " + listed);
    if (firstOutside)
        return trouble("record " + std::to_string(firstOutside->first) + " " +
                       Quoted(firstOutside->second) + ": data outside the file" +
                       (outside == 2  ? " (and 1 more record)"
                        : outside > 2 ? " (and " + std::to_string(outside - 1) + " more records)"
                                      : std::string()));
    return gSuccess;
}

int CheckCommand(const std::string& archive)
{
    std::vector<Pak::Finding> findings;
    // The products whose five entries the archive holds, known from the bundles asked for.
    std::set<std::string> bases;
    const auto bundles = [&bases](const auto& names) {
        std::set<std::string> entries = Product::BundleEntries(names);
        bases = Product::ProductBases(entries);
        return entries;
    };
    // As for compare: a file that cannot be read at all is trouble, not a finding.
    if (const Pak::Outcome opened = Pak::CheckArchive(archive, findings, bundles);
        !opened.Succeeded()) {
        ReportError(Escaped(opened.mPath) + ": " + opened.mProblem);
        return gTrouble;
    }
    // Of an archive zurinstall can install a product from, what it would make of its path.
    for (const std::string& baseName : bases)
        WarnOfArchiveName(archive, baseName);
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
    return findings.empty() ? gSuccess : gFailure;
}

int ExtractCommand(const std::string& archive, const std::string& dir)
{
    // Nothing is made below DIR for what is no archive.
    const Pak::ArchiveSource source(archive);
    if (!source.IsOpen()) {
        ReportError(Escaped(archive) + ": cannot open: " + source.Problem());
        return gTrouble;
    }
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
        ReportWarning("skipped " + Quoted(skipped) + ": a \"..\" component would leave the target");
    if (report.mDamage.mKind == Pak::Damage::Kind::NotAnArchive) {
        ReportError(Escaped(archive) + ": " + Pak::Describe(report.mDamage, Quoted));
        return gTrouble;
    }
    for (const Pak::ExpandReport::Unwritten& unwritten : report.mUnwritten)
        ReportError("cannot write " + Quoted(unwritten.mPath) + " below " + Escaped(dir) + ": " +
                    unwritten.mProblem);
    // An archive that does not expand in full is trouble, as for compare; what it holds that
    // could not be written is a failure.
    if (report.mDamage.IsDamaged()) {
        ReportError(Escaped(archive) + ": " + Pak::Describe(report.mDamage, Quoted));
        return gTrouble;
    }
    return report.Complete() ? gSuccess : gFailure;
}

} // namespace Zur::Vorn::Zurpak
