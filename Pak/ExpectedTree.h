#pragma once

#include "Pak/ArchiveTable.h"
#include "Pak/Damage.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace Zur::Vorn::Pak {

// The tree that expanding an archive makes, worked out from its table alone by the rules Expand
// follows (PlanEntry for each name, gExpansion for the version and for repeated names): entries
// with a ".." component skipped, empty and "." components naming the folder they stand in, and
// the folders that the names imply. Its nodes come in the order a walk of the tree meets them:
// each folder's names sorted by their bytes, a folder's content right after it. It holds the
// table's bytes and an ArchiveTable::IndexEntry a record.
class ExpectedTree {
public:
    // The archive fills the window. `dirLength` is the length of the path of the folder that
    // the expansion judged by writes into, which bounds the length of the names below it.
    ExpectedTree(const Fs::FileWindow& archive, std::size_t dirLength);

    bool IsArchive() const { return mTable.IsArchive(); }
    // Why the expansion does not make the tree in full, as a fault of the archive.
    bool IsDamaged() const { return mDamage.IsDamaged(); }
    const Damage& GetDamage() const { return mDamage; }
    // Whether the expansion makes its folder: it does for any entry it does not skip.
    bool MakesFolder() const { return mMakesFolder; }

    std::size_t Size() const { return mTable.Index().size(); }
    // The node's path below the folder, "/"-separated, without empty or "." components.
    std::string_view Path(std::size_t node) const;
    bool IsFolder(std::size_t node) const { return mTable.Index()[node].mNameLength & gFolder; }
    // Where a file's data lies in the archive's window.
    std::uint32_t Offset(std::size_t node) const { return mTable.Index()[node].mOffset; }
    std::uint32_t DataSize(std::size_t node) const { return mTable.Index()[node].mSize; }
    // Whether the tree holds the path, as a node or as a folder that nodes lie below.
    bool Holds(std::string_view path) const;

    std::uint64_t MemoryBytes() const { return mTable.MemoryBytes() + mNormal.capacity(); }

    // The walk order of two paths: byte-wise, but with "/" before every other byte, so that a
    // folder's content follows it.
    static int Order(std::string_view left, std::string_view right);

private:
    static constexpr std::uint32_t gFolder = 0x80000000u;
    static constexpr std::uint64_t gNormal = std::uint64_t(1) << 63;

    void Read(std::size_t dirLength, std::uint64_t length);
    // Keeps the records expansion writes, each with its path as a walk has it; false, with the
    // damage said, at the first fault.
    bool PlanRecords(std::size_t dirLength, std::uint64_t length);
    // Sorts them in walk order and keeps one node a path.
    void MergeRecords();
    std::string_view PathOf(const ArchiveTable::IndexEntry& record) const;

    ArchiveTable mTable;
    // Paths that differ from their entry's name, one after another.
    std::string mNormal;
    Damage mDamage;
    bool mMakesFolder = false;
};

} // namespace Zur::Vorn::Pak
