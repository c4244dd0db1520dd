/*
 * Builds archives as byte strings in memory, both well-formed ones and ones whose parts disagree.
 * MakeArchive works out sizes and offsets from its entries and hands the records to
 * MakeRawArchive, which writes header, records and data as given, without comparing the count with
 * the records. Offsets count from the archive's first byte, so data placement starts from
 * TableEnd.
 */
#include "TestSupport.h"

#include <cstring>
#include <sstream>

namespace ZurTest {

std::uint32_t TableEnd(const std::vector<Zur::Vorn::Pak::FileInfo>& records)
{
    std::uint32_t end = Zur::Vorn::Pak::Header::GetSize();
    for (const auto& record : records)
        end += record.GetSize();
    return end;
}

Zur::Vorn::Pak::Header MakeHeader(std::int32_t version, std::uint32_t count)
{
    Zur::Vorn::Pak::Header header;
    std::memcpy(header.mSignature, Zur::Vorn::Pak::gSignature, sizeof header.mSignature);
    header.mVersion = version;
    header.mFileCount = count;
    return header;
}

std::string MakeRawArchive(std::uint32_t count,
                           const std::vector<Zur::Vorn::Pak::FileInfo>& records,
                           const std::string& data, std::int32_t version)
{
    std::ostringstream out;
    MakeHeader(version, count).Write(out);
    for (const auto& record : records)
        record.Write(out);
    out << data;
    return out.str();
}

std::string MakeArchive(const std::vector<TestEntry>& entries, std::int32_t version)
{
    std::vector<Zur::Vorn::Pak::FileInfo> records;
    for (const auto& entry : entries) {
        Zur::Vorn::Pak::FileInfo record;
        record.mPath = entry.mPath;
        record.mSize = std::uint32_t(entry.mData.size());
        records.push_back(record);
    }
    // Offsets wait until all records exist, since each record lengthens the table: entries of 3
    // and 5 bytes start at end and end + 3.
    std::uint32_t offset = TableEnd(records);
    std::string data;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        records[i].mOffset = offset;
        offset += records[i].mSize;
        data += entries[i].mData;
    }
    return MakeRawArchive(std::uint32_t(records.size()), records, data, version);
}

std::string SelfContainingArchive()
{
    // Built once only to learn its length, then again with that length as the entry's size; this
    // relies on a record taking the same room whatever size it states.
    std::string inner = MakeRawArchive(1, {{"again", 0, 0}}, "");
    inner = MakeRawArchive(1, {{"again", 0, std::uint32_t(inner.size())}}, "");
    std::vector<Zur::Vorn::Pak::FileInfo> records = {{"self", 0, 0},
                                                     {"inner", 0, std::uint32_t(inner.size())}};
    const std::uint32_t end = TableEnd(records);
    // From offset 0 this spans header, table and inner archive, so the entry covers the whole
    // file.
    records[0].mSize = end + std::uint32_t(inner.size());
    records[1].mOffset = end;
    return MakeRawArchive(2, records, inner);
}

} // namespace ZurTest
