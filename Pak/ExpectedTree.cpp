/*
 * Works out, from an archive's table alone, the sorted list of paths that expanding it would make.
 * The constructor runs two passes that rewrite the table's own index in place: PlanRecords drops,
 * normalizes and checks records in archive order, then MergeRecords sorts them and keeps one a
 * path. Flags in the top bits of a record's name fields carry what the first pass learned to
 * PathOf and IsFolder. Holds searches by the same Order that sorted the nodes, so the two must
 * agree.
 */
#include "Pak/ExpectedTree.h"

#include "Fs/ErrorText.h"
#include "Fs/PathNames.h"
#include "Pak/EntryPlan.h"
#include "Pak/ReaderRules.h"

#include <algorithm>
#include <cerrno>
#include <climits>

namespace Zur::Vorn::Pak {

namespace {

using Entry = ArchiveTable::IndexEntry;

} // namespace

// Plain byte order would put "a-b" before "a/b", as '-' is 0x2D and '/' is 0x2F, and so part the
// folder "a" from its content; here the order is "a", "a/b", "a-b".
int ExpectedTree::Order(std::string_view left, std::string_view right)
{
    const std::size_t common = std::min(left.size(), right.size());
    const auto differ = std::mismatch(left.begin(), left.begin() + common, right.begin());
    if (differ.first == left.begin() + common)
        return left.size() < right.size() ? -1 : left.size() > right.size() ? 1 : 0;
    if (*differ.first == '/')
        return -1;
    if (*differ.second == '/')
        return 1;
    return static_cast<unsigned char>(*differ.first) < static_cast<unsigned char>(*differ.second)
               ? -1
               : 1;
}

ExpectedTree::ExpectedTree(const Fs::FileWindow& archive, std::size_t dirLength) : mTable(archive)
{
    if (!mTable.IsArchive() || !gExpansion.Accepts(mTable.Version())) {
        mDamage.mKind = Damage::Kind::NotAnArchive;
        return;
    }
    Read(dirLength, archive.mLength);
    // A fault can leave the index half rewritten, so it is emptied: Size() is then 0 and Holds()
    // false.
    if (IsDamaged())
        mTable.Index().clear();
}

std::string_view ExpectedTree::Path(std::size_t node) const
{
    return PathOf(mTable.Index()[node]);
}

// The top bit of mNameAt tells whether its other bits are a position in mNormal or the name is
// still the table's. A view into mNormal may dangle once mNormal grows, so paths are asked for
// only after PlanRecords is done.
std::string_view ExpectedTree::PathOf(const Entry& record) const
{
    const std::size_t length = record.mNameLength & ~gFolder;
    if (record.mNameAt & gNormal)
        return std::string_view(mNormal).substr(std::size_t(record.mNameAt & ~gNormal), length);
    return mTable.Name(record).substr(0, length);
}

void ExpectedTree::Read(std::size_t dirLength, std::uint64_t length)
{
    if (PlanRecords(dirLength, length))
        MergeRecords();
}

bool ExpectedTree::PlanRecords(std::size_t dirLength, std::uint64_t length)
{
    std::vector<Entry>& records = mTable.Index();
    // Record by record, as the expansion meets them: the first fault ends it.
    std::size_t kept = 0;
    for (std::size_t at = 0; at < records.size(); ++at) {
        Entry record = records[at];
        const std::string_view name = mTable.Name(record);
        const EntryPlan plan = PlanEntry(name, dirLength);
        if (plan.mKind == EntryPlan::Kind::Skipped)
            continue;
        // Set before the checks, so an entry that then fails them, or is just ".", still counts.
        mMakesFolder = true;
        // Beyond the plan, what the system would refuse: a name longer than a folder entry holds.
        bool tooLong = plan.mKind == EntryPlan::Kind::TooLong;
        bool normal = true;
        Fs::PathNames names(name);
        for (std::string_view component; names.Next(component);) {
            tooLong = tooLong || component.size() > NAME_MAX;
            normal = normal && !component.empty() && component != ".";
        }
        if (tooLong) {
            mDamage = {Damage::Kind::CannotWrite, std::string(name), Fs::ErrorText(ENAMETOOLONG)};
            return false;
        }
        // The sum below is taken in 64 bits: offset 0xFFFFFFF0 with size 0x20 would wrap to 0x10
        // in 32 bits and pass.
        const bool folder = plan.mKind == EntryPlan::Kind::Folder;
        // An empty file reads nothing, wherever its offset points.
        if (!folder && record.mSize > 0 && std::uint64_t(record.mOffset) + record.mSize > length) {
            mDamage = {Damage::Kind::CutShort, std::string(name), ""};
            return false;
        }
        // For example, "./a//b" is appended to mNormal as "a/b", with length 3.
        if (!normal) {
            std::string path;
            Fs::PathNames names(name);
            for (std::string_view component; names.Next(component);)
                if (!component.empty() && component != ".")
                    path.append(path.empty() ? "" : "/").append(component);
            // A name of none but empty and "." components is the folder itself.
            if (path.empty())
                continue;
            record.mNameAt = gNormal | mNormal.size();
            record.mNameLength = std::uint32_t(path.size());
            mNormal += path;
        }
        // Set after the length is final, since storing a normalized length above would wipe the
        // flag.
        if (folder)
            record.mNameLength |= gFolder;
        records[kept++] = record;
    }
    // Asked after the loop, so that a fault in a record before the cut is the one reported.
    if (mTable.GetEnd() != ArchiveTable::End::Complete) {
        mDamage = {Damage::Kind::CutShort, mTable.CutName(), ""};
        return false;
    }
    records.resize(kept);
    return true;
}

void ExpectedTree::MergeRecords()
{
    std::vector<Entry>& records = mTable.Index();
    // std::sort is not stable, so mIndex settles equal paths: the choice between first and last
    // record below relies on it.
    const auto before = [&](const Entry& left, const Entry& right) {
        const int order = Order(PathOf(left), PathOf(right));
        return order < 0 || (order == 0 && left.mIndex < right.mIndex);
    };
    // The table zurpak writes is mostly in walk order already: one pass tells, where a sort
    // would compare every record many times.
    if (!std::is_sorted(records.begin(), records.end(), before))
        std::sort(records.begin(), records.end(), before);
    // One node a path, the record that decides it by the expansion rules; a path that is both a
    // file and a folder cannot be made.
    std::size_t kept = 0;
    for (std::size_t first = 0; first < records.size();) {
        const std::string_view path = Path(first);
        std::size_t end = first + 1;
        bool files = !IsFolder(first), folders = IsFolder(first);
        for (; end < records.size() && Path(end) == path; ++end) {
            files = files || !IsFolder(end);
            folders = folders || IsFolder(end);
        }
        // Order puts a path's content right after it, so a look at the next record alone finds a
        // file "a" that "a/b" needs as a folder.
        const bool below = end < records.size() && Path(end).size() > path.size() &&
                           Path(end)[path.size()] == '/' &&
                           Path(end).substr(0, path.size()) == path;
        if (files && (folders || below)) {
            mDamage = {Damage::Kind::CannotWrite, std::string(path),
                       "it is both a file and a folder"};
            return;
        }
        records[kept++] = records[gExpansion.mFirstRecordOfANameWins ? first : end - 1];
        first = end;
    }
    records.resize(kept);
}

// Finds the first node not ordered before the path. With nodes "a/b" and "a-b", "a" lands on "a/b"
// and is held as its folder, while "a-" lands on "a-b" and is not, as 'b' follows instead of "/".
bool ExpectedTree::Holds(std::string_view path) const
{
    const std::vector<Entry>& records = mTable.Index();
    std::size_t low = 0, high = records.size();
    while (low < high) {
        const std::size_t middle = low + (high - low) / 2;
        if (Order(Path(middle), path) < 0)
            low = middle + 1;
        else
            high = middle;
    }
    if (low == records.size())
        return false;
    const std::string_view found = Path(low);
    return found.substr(0, path.size()) == path &&
           (found.size() == path.size() || found[path.size()] == '/');
}

} // namespace Zur::Vorn::Pak
