// The product target: which entries are bundles, and running work per item.
#include "Product/BundleEntries.h"
#include "Product/ForEachItemAtOnce.h"
#include "Product/Layout.h"

#include <gtest/gtest.h>

#include <atomic>
#include <array>
#include <cstddef>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

namespace Product = Zur::Vorn::Product;

namespace {

using Names = std::set<std::string>;

} // namespace

// Each case compares the whole returned set, so a name too many fails as a missing one does. In
// the third case "Other.dpm.pak" is dropped because no "Other.pak" stands beside it, while
// "Example.pak.pak" has its "Example.pak" and is still left out.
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
        EXPECT_EQ(Product::BundleEntries(Zur::Vorn::Pak::SortedNames::Of(c.names)), c.bundles)
            << c.what;
}

TEST(ForEachItemAtOnce, RunsEveryItemOnceAndRethrowsTheFirstItemsFailure)
{
    // Atomic, so the counts hold if items run on several threads; the braces start them at zero.
    std::array<std::atomic<int>, Product::gItemCount> runs{};
    Product::ForEachItemAtOnce([&](std::size_t item) { ++runs[item]; });
    for (const std::atomic<int>& count : runs)
        EXPECT_EQ(count, 1);

    std::array<std::atomic<int>, Product::gItemCount> after{};
    try {
        // Items 1 and 3 both throw. The one to come out is chosen by item number, not by which
        // threw first in time, so the message must be "item 1" on every run.
        Product::ForEachItemAtOnce([&](std::size_t item) {
            if (item == 3 || item == 1)
                throw std::runtime_error("item " + std::to_string(item));
            ++after[item];
        });
        ADD_FAILURE() << "no exception";
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "item 1");
    }
    // Items 2 and 4 must have run although item 1 failed: one failure does not keep the others
    // from running. The five elements are written out by hand and have to follow any change of
    // gItemCount.
    EXPECT_EQ(
        (std::array<int, Product::gItemCount>{after[0], after[1], after[2], after[3], after[4]}),
        (std::array<int, Product::gItemCount>{1, 0, 1, 0, 1}));
}
