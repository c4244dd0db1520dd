// The product target: which entries are bundles, running work per item, and what the archive
// library's check makes of the entries a caller requires to be archives.
#include "Product/BundleEntries.h"
#include "Product/ForEachItemAtOnce.h"
#include "Product/Layout.h"

#include "Pak/CheckArchive.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <array>
#include <stdexcept>

namespace Product = Zur::Vorn::Product;
using ZurTest::MakeArchive;
using ZurTest::TempDir;
using ZurTest::WriteFile;

namespace {

using Names = std::set<std::string>;

} // namespace

TEST(BundleEntries, AreTheBundleNamesBesideTheirPakEntry)
{
    struct Case {
        const char* what;
        Names names;
        Names bundles;
    };
    const std::vector<Case> cases = {
        {"a whole product",
         {"Example.pak", "Example.vpa.pak", "Example.vst.pak", "Example.component.pak",
          "Example.dpm.pak"},
         {"Example.vpa.pak", "Example.vst.pak", "Example.component.pak", "Example.dpm.pak"}},
        {"no pak entry, no product", {"Example.vpa.pak", "Example.vst.pak"}, {}},
        {"only the base's own bundles",
         {"Example.pak", "Example.vst.pak", "Other.dpm.pak"},
         {"Example.vst.pak"}},
        {"two products in one archive",
         {"A.pak", "A.vpa.pak", "B.pak", "B.dpm.pak"},
         {"A.vpa.pak", "B.dpm.pak"}},
        {"the pak item is no bundle", {"Example.pak", "Example.pak.pak"}, {}},
        {"other extensions are no bundle", {"Example.pak", "Example.au.pak", "Example.vpa"}, {}},
        {"an empty base name is none", {".pak", ".vpa.pak"}, {}},
        {"no names", {}, {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Product::BundleEntries(c.names), c.bundles) << c.what;
}

TEST(CheckArchive, ChecksWhatTheCallerRequiresToBeAnArchive)
{
    TempDir dir;
    const std::string path = (dir.Path() / "a.pak").string();
    WriteFile(path, MakeArchive({{"plain", "x"},
                                 {"nested.pak", MakeArchive({{"inner", "1"}})},
                                 {"empty.pak", MakeArchive({})}}));
    std::vector<Names> asked;
    const auto require = [&](Names required) {
        return [&asked, required](const Names& names) {
            asked.push_back(names);
            return required;
        };
    };
    // Without a caller's word, data that is no archive is data, and an empty archive is fine.
    EXPECT_TRUE(Zur::Vorn::Pak::CheckArchive(path).empty());
    const std::vector<Zur::Vorn::Pak::Finding> findings =
        Zur::Vorn::Pak::CheckArchive(path, require({"plain", "empty.pak"}));
    // Only the outermost archive's names are asked about, once.
    EXPECT_EQ(asked, (std::vector<Names>{{"plain", "nested.pak", "empty.pak"}}));
    ASSERT_EQ(findings.size(), 2u);
    EXPECT_EQ(findings[0].mNesting, std::vector<std::string>{"plain"});
    EXPECT_EQ(findings[0].mProblem, "bad signature");
    EXPECT_TRUE(findings[1].mNesting.empty());
    EXPECT_EQ(findings[1].mRecord, 2);
    EXPECT_EQ(findings[1].mPath, "empty.pak");
    EXPECT_EQ(findings[1].mKind, Zur::Vorn::Pak::Finding::Kind::MakesNothing);
    EXPECT_EQ(findings[0].mKind, Zur::Vorn::Pak::Finding::Kind::Fault);
}

TEST(ForEachItemAtOnce, RunsEveryItemOnceAndRethrowsTheFirstItemsFailure)
{
    std::array<std::atomic<int>, Product::gItemCount> runs{};
    Product::ForEachItemAtOnce([&](std::size_t item) { ++runs[item]; });
    for (const std::atomic<int>& count : runs)
        EXPECT_EQ(count, 1);

    std::array<std::atomic<int>, Product::gItemCount> after{};
    try {
        Product::ForEachItemAtOnce([&](std::size_t item) {
            if (item == 3 || item == 1)
                throw std::runtime_error("item " + std::to_string(item));
            ++after[item];
        });
        ADD_FAILURE() << "no exception";
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "item 1");
    }
    EXPECT_EQ(
        (std::array<int, Product::gItemCount>{after[0], after[1], after[2], after[3], after[4]}),
        (std::array<int, Product::gItemCount>{1, 0, 1, 0, 1}));
}
