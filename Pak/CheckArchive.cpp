#include "Pak/CheckArchive.h"

#include "Pak/ArchiveSource.h"
#include "Pak/EntryPlan.h"
#include "Pak/FileInfo.h"
#include "Pak/Header.h"
#include "Fs/InputFile.h"
#include "Pak/PathRules.h"
#include "Fs/ReadFully.h"
#include "Pak/ReaderRules.h"
#include "Pak/TableReader.h"

#include <algorithm>
#include <limits>
#include <set>
#include <utility>

namespace Zur::Vorn::Pak {

namespace {

struct Record {
    FileInfo mInfo;
    long long mIndex;
};

// Where an entry's data ends, counted without 32-bit wrap-around.
std::uint64_t DataEnd(const FileInfo& info)
{
    return std::uint64_t(info.mOffset) + info.mSize;
}

// Nested archives deeper than this are not looked into; a crafted archive cannot make the
// check run for ever, and real archives nest one level.
constexpr int gMaxNesting = 32;

class Checker {
public:
    Checker(const Fs::FileWindow& file, std::vector<Finding>& findings,
            const RequiredArchives& required)
        : mFile(file), mFindings(findings), mRequired(required)
    {
    }

    // Checks the archive that occupies `length` bytes from `base` of the file; `required` is the
    // record that holds it when the caller requires it to be an archive, which must expand to a
    // folder.
    void Check(std::uint64_t base, std::uint64_t length, std::vector<std::string>& nesting,
               const Record* required = nullptr)
    {
        if (!mVisited.insert({base, length}).second || nesting.size() > std::size_t(gMaxNesting))
            return;
        // This archive's own findings are said in record order, the header's first, and those of
        // an archive nested in a record right after the record's own: a reader follows the table
        // down, not the order the checks run in.
        std::vector<Finding> own;
        std::vector<Record> records = CheckOwn(base, length, nesting, required, own);
        std::stable_sort(own.begin(), own.end(),
                         [](const Finding& a, const Finding& b) { return a.mRecord < b.mRecord; });
        auto next = own.begin();
        const auto sayUpTo = [&](long long record) {
            for (; next != own.end() && next->mRecord <= record; ++next)
                mFindings.push_back(std::move(*next));
        };
        std::set<std::string> requiredNames =
            nesting.empty() && mRequired ? Required(records) : std::set<std::string>();
        for (const Record& record : records) {
            sayUpTo(record.mIndex);
            const FileInfo& info = record.mInfo;
            if (DataEnd(info) > length)
                continue;
            // A required archive is checked as one whatever its data holds.
            const bool isRequired = requiredNames.erase(info.mPath) > 0;
            if (isRequired ||
                (info.mSize >= Header::GetSize() && HasSignatureAt(base + info.mOffset))) {
                nesting.push_back(info.mPath);
                Check(base + info.mOffset, info.mSize, nesting, isRequired ? &record : nullptr);
                nesting.pop_back();
            }
        }
        // The record a table cut short ends at lies past those read.
        sayUpTo(std::numeric_limits<long long>::max());
    }

private:
    // Checks the archive's header, table, names and data into `own`, and returns the records
    // read, in table order; none when the header cannot be read.
    std::vector<Record> CheckOwn(std::uint64_t base, std::uint64_t length,
                                 const std::vector<std::string>& nesting, const Record* required,
                                 std::vector<Finding>& own)
    {
        Fs::InputFile in(Fs::FileWindow{mFile.mFd, mFile.mBase + base, length});
        TableReader reader(in);
        const Header& header = reader.GetHeader();
        // Of an archive shorter than the signature, what it holds must begin the signature.
        const std::size_t held =
            std::size_t(std::min<std::uint64_t>(length, sizeof header.mSignature));
        if (!std::equal(header.mSignature, header.mSignature + held, gSignature)) {
            Add(own, nesting, -1, "", "bad signature");
            return {};
        }
        if (!reader.IsArchive()) {
            Add(own, nesting, -1, "", "header cut short");
            return {};
        }
        if (!gArchiveReading.Accepts(header.mVersion))
            Add(own, nesting, -1, "",
                "version " + std::to_string(header.mVersion) + ", not " +
                    std::to_string(gFormatVersion));

        std::vector<Record> records;
        const std::uint64_t tableEnd = ReadTable(reader, records, nesting, own);
        // A finding of the record that holds this archive, in the archive around it, so it is
        // said at once, before any of this archive's own.
        if (required && std::all_of(records.begin(), records.end(), [](const Record& r) {
                return PlanEntry(r.mInfo.mPath, 0).mKind == EntryPlan::Kind::Skipped;
            }))
            mFindings.push_back({{nesting.begin(), nesting.end() - 1},
                                 required->mIndex,
                                 required->mInfo.mPath,
                                 "holds no entry that expansion makes",
                                 Finding::Kind::MakesNothing});
        CheckNames(records, nesting, own);
        CheckData(records, length, tableEnd, nesting, own);
        return records;
    }

    // Where the records read end.
    std::uint64_t ReadTable(TableReader& reader, std::vector<Record>& records,
                            const std::vector<std::string>& nesting, std::vector<Finding>& own)
    {
        FileInfo record;
        while (reader.Next(record))
            records.push_back({std::move(record), reader.Index() - 1LL});
        if (reader.GetEnd() == TableReader::End::EmptyName)
            Add(own, nesting, reader.Index(), "", "empty name; the table cannot be read past it");
        else if (reader.GetEnd() == TableReader::End::CutShort)
            Add(own, nesting, reader.Index(), record.mPath, "table cut short");
        return reader.Position();
    }

    // The records sorted and filtered by pointers to them: the table is held once.
    using Sorted = std::vector<const Record*>;

    void CheckNames(const std::vector<Record>& table, const std::vector<std::string>& nesting,
                    std::vector<Finding>& own)
    {
        for (const Record& record : table)
            if (HasParentComponent(record.mInfo.mPath))
                Add(own, nesting, record.mIndex, record.mInfo.mPath, "name has a \"..\" component");
        Sorted records;
        records.reserve(table.size());
        for (const Record& record : table)
            records.push_back(&record);
        std::stable_sort(records.begin(), records.end(),
                         [](const Record* a, const Record* b) { return a->mInfo < b->mInfo; });
        for (std::size_t i = 1; i < records.size(); ++i)
            if (records[i]->mInfo.mPath == records[i - 1]->mInfo.mPath)
                Add(own, nesting, records[i]->mIndex, records[i]->mInfo.mPath,
                    "duplicate name of record " + std::to_string(records[i - 1]->mIndex));
    }

    void CheckData(const std::vector<Record>& table, std::uint64_t length, std::uint64_t tableEnd,
                   const std::vector<std::string>& nesting, std::vector<Finding>& own)
    {
        Sorted records;
        for (const Record& record : table)
            if (record.mInfo.mSize != 0)
                records.push_back(&record);
        for (const Record* const pointer : records) {
            const Record& record = *pointer;
            if (DataEnd(record.mInfo) > length)
                Add(own, nesting, record.mIndex, record.mInfo.mPath, "data outside the file");
            if (record.mInfo.mOffset < tableEnd)
                Add(own, nesting, record.mIndex, record.mInfo.mPath,
                    "data overlaps the header and table");
        }
        std::stable_sort(records.begin(), records.end(), [](const Record* a, const Record* b) {
            return a->mInfo.mOffset < b->mInfo.mOffset;
        });
        // In offset order, data overlaps earlier data exactly when it starts before the furthest
        // end so far.
        const Record* furthest = nullptr;
        for (const Record* const pointer : records) {
            const Record& record = *pointer;
            if (furthest && record.mInfo.mOffset < DataEnd(furthest->mInfo))
                Add(own, nesting, record.mIndex, record.mInfo.mPath,
                    "data overlaps the data of record " + std::to_string(furthest->mIndex));
            if (!furthest || DataEnd(record.mInfo) > DataEnd(furthest->mInfo))
                furthest = &record;
        }
    }

    // What the caller requires of the names. They are lent to the set it is asked with, and
    // given back, so that the table is held once: each name by one record of that name, in the
    // set's order.
    std::set<std::string> Required(std::vector<Record>& records) const
    {
        std::vector<Record*> lenders;
        lenders.reserve(records.size());
        for (Record& record : records)
            lenders.push_back(&record);
        std::sort(lenders.begin(), lenders.end(),
                  [](const Record* a, const Record* b) { return a->mInfo.mPath < b->mInfo.mPath; });
        std::set<std::string> names;
        std::size_t lent = 0;
        for (Record* const record : lenders)
            if (names.empty() || *names.rbegin() != record->mInfo.mPath) {
                names.emplace_hint(names.end(), std::move(record->mInfo.mPath));
                lenders[lent++] = record;
            }
        lenders.resize(lent);
        std::set<std::string> required = mRequired(names);
        for (Record* const record : lenders)
            record->mInfo.mPath = std::move(names.extract(names.begin()).value());
        return required;
    }

    bool HasSignatureAt(std::uint64_t position) const
    {
        char signature[sizeof gSignature];
        return Fs::ReadFullyAt(mFile.mFd, signature, sizeof signature, mFile.mBase + position) ==
                   ssize_t(sizeof signature) &&
               std::equal(std::begin(signature), std::end(signature), gSignature);
    }

    static void Add(std::vector<Finding>& own, const std::vector<std::string>& nesting,
                    long long record, const std::string& path, const std::string& problem)
    {
        own.push_back({nesting, record, path, problem});
    }

    const Fs::FileWindow mFile;
    std::vector<Finding>& mFindings;
    const RequiredArchives& mRequired;
    std::set<std::pair<std::uint64_t, std::uint64_t>> mVisited;
};

} // namespace

Outcome CheckArchive(const std::string& path, std::vector<Finding>& findings,
                     const RequiredArchives& required)
{
    findings.clear();
    const ArchiveSource source(path);
    if (!source.IsOpen())
        return Outcome::Failure(Outcome::Kind::CannotRead, path,
                                "cannot open: " + source.Problem());
    if (const char* distrust = source.Distrust())
        findings.push_back({{}, -1, "", distrust, Finding::Kind::Untrusted});
    std::vector<std::string> nesting;
    Checker(source.Window(), findings, required).Check(0, source.Size(), nesting);
    return {};
}

std::vector<Finding> CheckArchive(const std::string& path, const RequiredArchives& required)
{
    std::vector<Finding> findings;
    const Outcome opened = CheckArchive(path, findings, required);
    if (!opened.Succeeded())
        findings.push_back({{}, -1, "", opened.mProblem});
    return findings;
}

} // namespace Zur::Vorn::Pak
