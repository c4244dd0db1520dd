#include "Product/ItemEntry.h"

#include "Pak/ReaderRules.h"

#include <sys/stat.h>

namespace Zur::Vorn::Product {

namespace {

bool Whole(const Fs::FileWindow& archive, std::uint32_t offset, std::uint32_t size)
{
    const std::uint64_t end = std::uint64_t(offset) + size;
    struct stat status {};
    return size == 0 || (end <= archive.mLength && fstat(archive.mFd, &status) == 0 &&
                         std::uint64_t(status.st_size) >= archive.mBase + end);
}

ItemEntry Located(const Fs::FileWindow& archive, std::uint32_t offset, std::uint32_t size,
                  const Fs::FileWindow& window)
{
    return {offset, size, window, Whole(archive, offset, size)};
}

} // namespace

std::optional<ItemEntry> FindItemEntry(const Fs::FileWindow& archive, const Pak::Manager& reader,
                                       const std::string& entryName)
{
    const Pak::FileInfo* const record = reader.Find(entryName);
    if (!record)
        return std::nullopt;
    return Located(archive, record->mOffset, record->mSize, reader.Window(*record));
}

std::array<std::optional<ItemEntry>, gItemCount>
FindItemEntries(const Fs::FileWindow& archive, const Pak::ArchiveTable& table, const PathPlan& plan)
{
    static_assert(Pak::gArchiveReading.mFirstRecordOfANameWins,
                  "the records are taken in table order, the first kept");
    std::array<std::optional<ItemEntry>, gItemCount> entries;
    for (const Pak::ArchiveTable::IndexEntry& record : table.Index())
        for (std::size_t kind = 0; kind < gItemCount; ++kind)
            if (!entries[kind] && table.Name(record) == plan.mItems[kind].mEntryName)
                entries[kind] =
                    Located(archive, record.mOffset, record.mSize,
                            {archive.mFd, archive.mBase + record.mOffset, record.mSize});
    return entries;
}

} // namespace Zur::Vorn::Product
