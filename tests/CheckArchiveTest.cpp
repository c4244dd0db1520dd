// CheckArchive on hand-made archives: every kind of problem it finds, that it ends on archives
// nested in themselves, and what it makes of the entries a caller requires to be archives.
#include "Pak/CheckArchive.h"
#include "Pak/FileInfo.h"
#include "Pak/Header.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

using namespace Zur::Vorn::Pak;
using namespace ZurTest;

namespace {

// Googletest builds a new fixture object for each test, so every test works in its own temporary
// folder and an a.pak written by one is not seen by another.
class CheckArchiveTest : public ::testing::Test {
protected:
    TempDir mDir;
    fs::path Path(const std::string& name) const { return mDir.Path() / name; }
};

// Turns each finding into one line so that a whole list can be compared at once: the names in
// mNesting, each followed by " > ", then the record, the path and the problem. A duplicate at
// record 1 inside n.pak reads "n.pak > 1 x: duplicate name of record 0". A finding about the
// header has record -1 and an empty path, which leaves the space before the colon in "-1 : bad
// signature".
std::vector<std::string> Problems(const std::vector<Finding>& findings)
{
    std::vector<std::string> lines;
    for (const Finding& finding : findings) {
        std::string line;
        for (const auto& nested : finding.mNesting)
            line += nested + " > ";
        line += std::to_string(finding.mRecord) + " " + finding.mPath + ": " + finding.mProblem;
        lines.push_back(line);
    }
    return lines;
}

// The records with their data at the offsets given, counted from the end of their table.
std::vector<FileInfo> At(std::vector<FileInfo> records, std::vector<std::uint32_t> offsets)
{
    // The end is taken before any offset is set; the same base then serves all the records.
    // `offsets` must hold at least as many values as there are records, as the index is not
    // checked.
    const std::uint32_t end = TableEnd(records);
    for (std::size_t i = 0; i < records.size(); ++i)
        records[i].mOffset = end + offsets[i];
    return records;
}

struct ProblemCase {
    const char* what;
    std::string bytes;
    std::vector<std::string> problems;
};

} // namespace

TEST_F(CheckArchiveTest, FindsEveryKindOfProblem)
{
    const std::string nestedBad = MakeArchive({{"x", "1"}, {"x", "2"}});
    // The cuts count a 14-byte header and 11 bytes for a record with a two-letter name, so 14 + 11
    // + 4 ends after the name "bb" but inside its record. MakeRawArchive's first argument is the
    // record count, which may exceed the records given: with 3 claimed and one present, the data
    // byte "1" is read as the next name. 0xFFFFFFF0 + 0x20 would wrap to 0x10 in 32 bits. In the
    // overlap case "c" starts at 4, just where "a" ends, so "b" alone is reported.
    const std::vector<ProblemCase> cases = {
        {"clean", MakeArchive({{"a", "1"}, {"b/", ""}, {"c", "22"}}), {}},
        {"gaps, zero sizes and data out of order are fine",
         MakeRawArchive(3, At({{"a", 0, 1}, {"b", 0, 0}, {"c", 0, 1}}, {5, 0, 0}), "c....a"),
         {}},
        {"bad signature", "ZIPPAK" + MakeArchive({}).substr(6), {"-1 : bad signature"}},
        {"header cut short", MakeArchive({}).substr(0, 12), {"-1 : header cut short"}},
        {"other version", MakeArchive({{"a", "1"}}, 3), {"-1 : version 3, not 1"}},
        {"table cut short",
         MakeArchive({{"aa", "1"}, {"bb", "2"}}).substr(0, 14 + 11 + 4),
         {"0 aa: data outside the file", "1 bb: table cut short"}},
        {"the header's findings first",
         MakeArchive({{"aa", "1"}, {"bb", "2"}}, 3).substr(0, 14 + 11 + 4),
         {"-1 : version 3, not 1", "0 aa: data outside the file", "1 bb: table cut short"}},
        {"count beyond the table",
         MakeRawArchive(3, At({{"a", 0, 1}}, {0}), "1"),
         {"1 1: table cut short"}},
        {"empty name",
         MakeRawArchive(2, {{"", 0, 0}, {"b", 0, 0}}, ""),
         {"0 : empty name; the table cannot be read past it"}},
        {"duplicate and parent names",
         MakeArchive({{"a", "1"}, {"../up", "2"}, {"a", "3"}}),
         {"1 ../up: name has a \"..\" component", "2 a: duplicate name of record 0"}},
        {"data outside the file",
         MakeRawArchive(1, At({{"a", 0, 0xFFFFFFFFu}}, {0}), "1"),
         {"0 a: data outside the file"}},
        {"offset plus size wraps around 32 bits",
         MakeRawArchive(1, {{"a", 0xFFFFFFF0u, 0x20}}, ""),
         {"0 a: data outside the file"}},
        {"overlapping data",
         MakeRawArchive(3, At({{"a", 0, 4}, {"b", 0, 1}, {"c", 0, 2}}, {0, 3, 4}), "123456"),
         {"1 b: data overlaps the data of record 0"}},
        {"data over the table",
         MakeRawArchive(1, {{"a", 2, 3}}, ""),
         {"0 a: data overlaps the header and table"}},
        {"inside a nested archive",
         MakeArchive({{"ok", "1"}, {"n.pak", nestedBad}}),
         {"n.pak > 1 x: duplicate name of record 0"}},
        {"a record's findings, then those of the archive nested in it, in table order",
         MakeArchive({{"../n.pak", nestedBad}, {"../up", "2"}}),
         {"0 ../n.pak: name has a \"..\" component", "../n.pak > 1 x: duplicate name of record 0",
          "1 ../up: name has a \"..\" component"}},
    };
    for (const ProblemCase& c : cases) {
        WriteFile(Path("a.pak"), c.bytes);
        // The whole list is compared, so an additional finding or another order fails the case as
        // much as a missing one.
        EXPECT_EQ(Problems(CheckArchive(Path("a.pak").string())), c.problems) << c.what;
    }
    EXPECT_EQ(Problems(CheckArchive(Path("missing").string())),
              std::vector<std::string>{"-1 : cannot open: No such file or directory"});
}

TEST_F(CheckArchiveTest, EndsOnArchivesThatContainThemselves)
{
    WriteFile(Path("a.pak"), SelfContainingArchive());
    const std::vector<std::string> problems = Problems(CheckArchive(Path("a.pak").string()));
    // Returning at all is half of the test. The bound of 20 then shows that the findings do not
    // pile up with every level of nesting.
    EXPECT_FALSE(problems.empty());
    EXPECT_LT(problems.size(), 20u);
}

// A nested archive is read within its own bytes: a table cut short inside a name names only the
// bytes the nested archive holds, and its end is judged where those bytes end, never by what the
// enclosing archive has after it.
TEST_F(CheckArchiveTest, ANestedArchiveIsReadWithinItsOwnBytes)
{
    const std::string whole = MakeArchive({{"a", "x"}, {"longname", "y"}});
    // Keeps the header, the full record of "a" and the first four letters of "longname". The data
    // of "a" lay behind the whole table, so it now falls outside these bytes.
    const std::string inner = whole.substr(0, Header::GetSize() + FileInfo::GetSize(1) + 4);
    // The entry after it begins with "name" and zero bytes, which would complete "longname" and
    // its record if the reader ran past the end of `inner`.
    WriteFile(
        Path("a.pak"),
        MakeArchive({{"inner", inner}, {"next", std::string("name", 4) + std::string(20, '\0')}}));
    EXPECT_EQ(Problems(CheckArchive(Path("a.pak").string())),
              (std::vector<std::string>{"inner > 0 a: data outside the file",
                                        "inner > 1 long: table cut short"}));
}

TEST(CheckArchive, ChecksWhatTheCallerRequiresToBeAnArchive)
{
    using Names = std::set<std::string>;
    TempDir dir;
    const std::string path = (dir.Path() / "a.pak").string();
    WriteFile(path, MakeArchive({{"plain", "x"},
                                 {"nested.pak", MakeArchive({{"inner", "1"}})},
                                 {"empty.pak", MakeArchive({})}}));
    std::vector<Names> asked;
    // Makes the callback CheckArchive asks for required names. It logs the names it was shown in
    // `asked` and answers with `required`, which is captured by value because the parameter is
    // gone by the time the callback runs.
    const auto require = [&](Names required) {
        return [&asked, required](const SortedNames& names) {
            asked.emplace_back();
            for (std::size_t index = 0; index < names.Size(); ++index)
                asked.back().emplace(names.At(index));
            return required;
        };
    };
    // Without a caller's word, data that is no archive is data, and an empty archive is fine.
    EXPECT_TRUE(CheckArchive(path).empty());
    // "plain" is required but holds one byte that is no archive, and "empty.pak" is a valid
    // archive without entries. These give two different kinds of finding.
    const std::vector<Finding> findings = CheckArchive(path, require({"plain", "empty.pak"}));
    // Only the outermost archive's names are asked about, once.
    EXPECT_EQ(asked, (std::vector<Names>{{"plain", "nested.pak", "empty.pak"}}));
    // An ASSERT, as the lines below index the findings and must not run on a shorter list.
    ASSERT_EQ(findings.size(), 2u);
    EXPECT_EQ(findings[0].mNesting, std::vector<std::string>{"plain"});
    EXPECT_EQ(findings[0].mProblem, "bad signature");
    // The finding for a required archive that makes nothing belongs to the record in the outer
    // table, so its nesting is empty; the bad signature above is reported from inside "plain".
    EXPECT_TRUE(findings[1].mNesting.empty());
    EXPECT_EQ(findings[1].mRecord, 2);
    EXPECT_EQ(findings[1].mPath, "empty.pak");
    EXPECT_EQ(findings[1].mKind, Finding::Kind::MakesNothing);
    EXPECT_EQ(findings[0].mKind, Finding::Kind::Fault);
}
