// An item's entry as zurinstall finds it and as verify finds it: the same record, judged whole
// or not by the same rule, whichever reader of the table holds it.
#include "TestSupport.h"

#include "Product/ItemEntry.h"

#include "Fs/Descriptor.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <optional>
#include <string>
#include <vector>

using namespace ZurTest;
namespace Pak = Zur::Vorn::Pak;
namespace Product = Zur::Vorn::Product;

namespace {

struct Expected {
    std::uint32_t mOffset;
    std::uint32_t mSize;
    bool mWhole;
};

void ExpectEntry(const std::optional<Product::ItemEntry>& entry,
                 const std::optional<Expected>& expected)
{
    ASSERT_EQ(entry.has_value(), expected.has_value());
    if (!entry)
        return;
    EXPECT_EQ(entry->mOffset, expected->mOffset);
    EXPECT_EQ(entry->mSize, expected->mSize);
    EXPECT_EQ(entry->mWhole, expected->mWhole);
    EXPECT_EQ(entry->mWindow.mBase, expected->mOffset);
}

} // namespace

TEST(ItemEntry, BothReadersTakeTheFirstRecordOfTheNameAndJudgeItWholeAlike)
{
    const std::string vpa = "Example.vpa.pak";
    struct Case {
        const char* what;
        std::vector<Pak::FileInfo> records; // offsets from the end of the table
        std::string data;
        std::optional<Expected> entry; // offset from the end of the table
    };
    const std::vector<Case> cases = {
        {"ends where the file does", {{vpa, 0, 3}}, "abc", Expected{0, 3, true}},
        {"ends one byte past the file", {{vpa, 0, 4}}, "abc", Expected{0, 4, false}},
        {"empty, placed past the file", {{vpa, 1000, 0}}, "", Expected{1000, 0, true}},
        {"the first of two records, whole", {{vpa, 0, 1}, {vpa, 1, 5}}, "ab", Expected{0, 1, true}},
        {"the first of two records, cut short",
         {{vpa, 1, 5}, {vpa, 0, 1}},
         "ab",
         Expected{1, 5, false}},
        {"another item's name only", {{"Example.vst.pak", 0, 1}}, "a", std::nullopt},
    };
    const Product::PathPlan plan = [] {
        Product::PathPlan formed = Product::PathPlan::FromArguments("dist/Example", "Example", {});
        formed.FormStaging();
        return formed;
    }();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<Pak::FileInfo> records = c.records;
        const std::uint32_t tableEnd = TableEnd(records);
        for (Pak::FileInfo& record : records)
            record.mOffset += tableEnd;
        std::optional<Expected> expected = c.entry;
        if (expected)
            expected->mOffset += tableEnd;
        const TempDir dir;
        const std::string bytes = MakeRawArchive(std::uint32_t(records.size()), records, c.data);
        WriteFile(dir.Path() / "Example", bytes);
        const Zur::Vorn::Fs::Descriptor fd(
            open((dir.Path() / "Example").c_str(), O_RDONLY | O_CLOEXEC));
        ASSERT_GE(fd.Get(), 0);
        // As zurinstall reads it: the whole file, one reader per item.
        const Zur::Vorn::Fs::FileWindow installed{fd.Get()};
        const Pak::Manager reader(installed);
        ExpectEntry(Product::FindItemEntry(installed, reader, vpa), expected);
        // As verify reads it: the file as long as it was when opened, its table held.
        const Zur::Vorn::Fs::FileWindow verified{fd.Get(), 0, bytes.size()};
        const Pak::ArchiveTable table(verified);
        ExpectEntry(Product::FindItemEntries(verified, table, plan)[0], expected);
    }
}
