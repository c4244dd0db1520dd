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

// The records of one archive, held once and small: their names back to back in one buffer, each
// ended by its zero as in the table, and an entry of 16 bytes a record, in table order, so that
// a record's index is its place. A million records of 40-byte names are held in 57 MB, where a
// FileInfo each took 146 bytes beyond its name.
class Records {
public:
    struct Entry {
        std::uint64_t mNameAt;
        std::uint32_t mOffset;
        std::uint32_t mSize;
    };

    void Reserve(std::size_t count, std::size_t nameBytes)
    {
        mEntries.reserve(count);
        mNames.reserve(nameBytes);
    }
    void Add(const FileInfo& record)
    {
        mEntries.push_back({mNames.size(), record.mOffset, record.mSize});
        mNames.append(record.mPath.data(), record.mPath.size() + 1);
    }

    std::size_t Size() const { return mEntries.size(); }
    const Entry& At(std::size_t index) const { return mEntries[index]; }
    // The name, within the buffer and followed by its zero.
    std::string_view Name(std::size_t index) const
    {
        const std::uint64_t end =
            index + 1 < mEntries.size() ? mEntries[index + 1].mNameAt : mNames.size();
        return {mNames.data() + mEntries[index].mNameAt,
                std::size_t(end - mEntries[index].mNameAt - 1)};
    }

private:
    std::string mNames;
    std::vector<Entry> mEntries;
};

// Where an entry's data ends, counted without 32-bit wrap-around.
std::uint64_t DataEnd(const Records::Entry& entry)
{
    return std::uint64_t(entry.mOffset) + entry.mSize;
}

// A record by its place in the table, for the findings of the archive nested in it.
struct Holder {
    long long mIndex;
    std::string mPath;
};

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
               const Holder* required = nullptr)
    {
        if (!mVisited.insert({base, length}).second || nesting.size() > std::size_t(gMaxNesting))
            return;
        // This archive's own findings are said in record order, the header's first, and those of
        // an archive nested in a record right after the record's own: a reader follows the table
        // down, not the order the checks run in.
        std::vector<Finding> own;
        const Records records = CheckOwn(base, length, nesting, required, own);
        std::stable_sort(own.begin(), own.end(),
                         [](const Finding& a, const Finding& b) { return a.mRecord < b.mRecord; });
        auto next = own.begin();
        const auto sayUpTo = [&](long long record) {
            for (; next != own.end() && next->mRecord <= record; ++next)
                mFindings.push_back(std::move(*next));
        };
        std::set<std::string> requiredNames =
            nesting.empty() && mRequired ? Required(records) : std::set<std::string>();
        for (std::size_t index = 0; index < records.Size(); ++index) {
            sayUpTo(static_cast<long long>(index));
            const Records::Entry& entry = records.At(index);
            if (DataEnd(entry) > length)
                continue;
            // A required archive is checked as one whatever its data holds.
            const bool isRequired =
                !requiredNames.empty() && requiredNames.erase(std::string(records.Name(index))) > 0;
            if (isRequired ||
                (entry.mSize >= Header::GetSize() && HasSignatureAt(base + entry.mOffset))) {
                const Holder holder{static_cast<long long>(index),
                                    std::string(records.Name(index))};
                nesting.push_back(holder.mPath);
                Check(base + entry.mOffset, entry.mSize, nesting, isRequired ? &holder : nullptr);
                nesting.pop_back();
            }
        }
        // The record a table cut short ends at lies past those read.
        sayUpTo(std::numeric_limits<long long>::max());
    }

private:
    // Checks the archive's header, table, names and data into `own`, and returns the records
    // read, in table order; none when the header cannot be read.
    Records CheckOwn(std::uint64_t base, std::uint64_t length,
                     const std::vector<std::string>& nesting, const Holder* required,
                     std::vector<Finding>& own)
    {
        const Fs::FileWindow window{mFile.mFd, mFile.mBase + base, length};
        Fs::InputFile in(window);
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

        Records records;
        Reserve(window, records);
        const std::uint64_t tableEnd = ReadTable(reader, records, nesting, own);
        // A finding of the record that holds this archive, in the archive around it, so it is
        // said at once, before any of this archive's own.
        bool makesNothing = required != nullptr;
        for (std::size_t index = 0; makesNothing && index < records.Size(); ++index)
            makesNothing = PlanEntry(records.Name(index), 0).mKind == EntryPlan::Kind::Skipped;
        if (makesNothing)
            mFindings.push_back({{nesting.begin(), nesting.end() - 1},
                                 required->mIndex,
                                 required->mPath,
                                 "holds no entry that expansion makes",
                                 Finding::Kind::MakesNothing});
        CheckNames(records, nesting, own);
        CheckData(records, length, tableEnd, nesting, own);
        return records;
    }

    // Room for the records of the table, counted by a first pass that holds no name, so that the
    // buffers are never grown (a grown buffer takes up to twice the table while it is copied).
    static void Reserve(const Fs::FileWindow& window, Records& records)
    {
        Fs::InputFile in(window);
        TableReader counting(in);
        FileInfo passed;
        std::size_t count = 0;
        while (counting.Next(passed, false))
            ++count;
        const std::uint64_t withoutNumbers =
            counting.Position() - std::min<std::uint64_t>(counting.Position(), Header::GetSize());
        records.Reserve(count, std::size_t(withoutNumbers -
                                           std::min<std::uint64_t>(withoutNumbers, 8 * count)));
    }

    // Where the records read end.
    std::uint64_t ReadTable(TableReader& reader, Records& records,
                            const std::vector<std::string>& nesting, std::vector<Finding>& own)
    {
        FileInfo record;
        while (reader.Next(record))
            records.Add(record);
        if (reader.GetEnd() == TableReader::End::EmptyName)
            Add(own, nesting, reader.Index(), "", "empty name; the table cannot be read past it");
        else if (reader.GetEnd() == TableReader::End::CutShort)
            Add(own, nesting, reader.Index(), record.mPath, "table cut short");
        return reader.Position();
    }

    // The records sorted and filtered by their places in the table: 4 bytes a record.
    using Sorted = std::vector<std::uint32_t>;

    // The places of the records in byte-wise order of their names, records of one name in table
    // order.
    static Sorted InNameOrder(const Records& records)
    {
        Sorted sorted(records.Size());
        for (std::size_t index = 0; index < sorted.size(); ++index)
            sorted[index] = std::uint32_t(index);
        std::stable_sort(sorted.begin(), sorted.end(), [&](std::uint32_t a, std::uint32_t b) {
            return records.Name(a) < records.Name(b);
        });
        return sorted;
    }

    void CheckNames(const Records& records, const std::vector<std::string>& nesting,
                    std::vector<Finding>& own)
    {
        for (std::size_t index = 0; index < records.Size(); ++index)
            if (HasParentComponent(records.Name(index)))
                Add(own, nesting, static_cast<long long>(index), std::string(records.Name(index)),
                    "name has a \"..\" component");
        const Sorted sorted = InNameOrder(records);
        for (std::size_t i = 1; i < sorted.size(); ++i)
            if (records.Name(sorted[i]) == records.Name(sorted[i - 1]))
                Add(own, nesting, sorted[i], std::string(records.Name(sorted[i])),
                    "duplicate name of record " + std::to_string(sorted[i - 1]));
    }

    void CheckData(const Records& table, std::uint64_t length, std::uint64_t tableEnd,
                   const std::vector<std::string>& nesting, std::vector<Finding>& own)
    {
        Sorted records;
        for (std::size_t index = 0; index < table.Size(); ++index)
            if (table.At(index).mSize != 0)
                records.push_back(std::uint32_t(index));
        const auto say = [&](std::uint32_t index, const std::string& problem) {
            Add(own, nesting, index, std::string(table.Name(index)), problem);
        };
        for (const std::uint32_t index : records) {
            if (DataEnd(table.At(index)) > length)
                say(index, "data outside the file");
            if (table.At(index).mOffset < tableEnd)
                say(index, "data overlaps the header and table");
        }
        std::stable_sort(records.begin(), records.end(), [&](std::uint32_t a, std::uint32_t b) {
            return table.At(a).mOffset < table.At(b).mOffset;
        });
        // In offset order, data overlaps earlier data exactly when it starts before the furthest
        // end so far.
        const Records::Entry* furthest = nullptr;
        std::uint32_t furthestIndex = 0;
        for (const std::uint32_t index : records) {
            const Records::Entry& entry = table.At(index);
            if (furthest && entry.mOffset < DataEnd(*furthest))
                say(index, "data overlaps the data of record " + std::to_string(furthestIndex));
            if (!furthest || DataEnd(entry) > DataEnd(*furthest)) {
                furthest = &entry;
                furthestIndex = index;
            }
        }
    }

    // What the caller requires of the names, which are lent to it in order, each once, where the
    // table holds them.
    std::set<std::string> Required(const Records& records) const
    {
        std::vector<const char*> names(records.Size());
        for (std::size_t index = 0; index < names.size(); ++index)
            names[index] = records.Name(index).data();
        std::sort(names.begin(), names.end(), [](const char* a, const char* b) {
            return std::string_view(a) < std::string_view(b);
        });
        names.erase(std::unique(names.begin(), names.end(),
                                [](const char* a, const char* b) {
                                    return std::string_view(a) == std::string_view(b);
                                }),
                    names.end());
        return mRequired(SortedNames(std::move(names)));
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
