/*
 * Makes the products, archives and expected folder contents that the installer tests share. The
 * list of kinds and the order of entries both come from gLayout, so position N means the same item
 * in gKinds and in an unsorted list of entries. A test starts from a Product, which ProductEntries
 * turns into named entries, nesting an archive for each bundle, and the ProductArchive functions
 * pack those into the outer archive. BundleTree goes the other way and tells what an expanded
 * bundle should look like on disk. A kind that does not exist throws, so a slip in a test cannot
 * go unnoticed.
 */
#include "ProductSupport.h"

#include <algorithm>
#include <iterator>
#include <stdexcept>

namespace ZurTest {

using Zur::Vorn::Product::gItemCount;
using Zur::Vorn::Product::gLayout;

const std::array<const char*, gItemCount> gKinds = [] {
    std::array<const char*, gItemCount> kinds{};
    for (std::size_t kind = 0; kind < gItemCount; ++kind)
        kinds[kind] = gLayout[kind].mName;
    return kinds;
}();

// The items that are folders once installed; pak, a single file, is left out.
const std::vector<const char*> gBundleKinds = [] {
    std::vector<const char*> kinds;
    for (const Zur::Vorn::Product::ItemLayout& item : gLayout)
        if (item.mBundle)
            kinds.push_back(item.mName);
    return kinds;
}();
const std::string gSuccessLog = LogBytes("Installation success");
// The two literals are joined with nothing between them, so each marker has to keep its own
// hyphens at both ends.
const std::string gNoItemMarkers =
    "-Vpa Extr Fail--Pak Extr Fail--Vst Extr Fail--Comp Extr Fail--VPA Extr Fail-"
    "-Vpa not found--Pak not found--Vst not found--Comp not found--Dpm not found-";

// The bundles differ on purpose in what they hold: an empty folder, marked by its final slash, an
// empty file, a file of 70000 bytes and a name outside ASCII.
Product SampleProduct()
{
    Product product;
    product.mVpa = {{"Contents/Info.plist", "<plist>vpa</plist>"},
                    {"Contents/MacOS/Example", PatternBytes(70000, 1)},
                    {"Contents/Resources/en.lproj/Strings", "strings"},
                    {"Contents/Resources/Empty/", ""}};
    product.mVst = {{"Contents/Info.plist", "<plist>vst</plist>"},
                    {"Contents/MacOS/Example", PatternBytes(5000, 2)}};
    // A hex escape takes in every hex digit that follows. It ends here because g is none; a letter
    // from a to f would need the literal split.
    product.mComponent = {{"Contents/Info.plist", "<plist>au</plist>"},
                          {"Contents/Resources/R\xC3\xA9glages.txt", "r\xC3\xA9glages"}};
    product.mDpm = {{"Contents/Info.plist", "<plist>dpm</plist>"}, {"Contents/MacOS/Example", ""}};
    product.mPak = PatternBytes(3000, 3);
    return product;
}

TreeMap BundleTree(const std::vector<TestEntry>& entries)
{
    TreeMap tree;
    for (const auto& entry : entries) {
        std::string path = entry.mPath;
        const bool directory = path.back() == '/';
        if (directory)
            path.pop_back();
        else
            tree[path] = entry.mData;
        // Adds every parent, since archives need not list them: Contents/MacOS/Example gives
        // Contents/MacOS and then Contents. A slash at position 0 has to end the loop, because
        // slash - 1 would wrap round and the search would find the same slash for ever.
        for (auto slash = path.rfind('/'); slash != std::string::npos;
             slash = path.rfind('/', slash - 1)) {
            tree[path.substr(0, slash)] = "<dir>";
            if (slash == 0)
                break;
        }
        if (directory)
            tree[path] = "<dir>";
    }
    return tree;
}

// A misspelt kind would leave the product sound, and the test passing for the wrong reason.
const Zur::Vorn::Product::ItemLayout& LayoutOf(const std::string& kind)
{
    for (const Zur::Vorn::Product::ItemLayout& item : gLayout)
        if (item.mName == kind)
            return item;
    throw std::invalid_argument("no item is of the kind " + kind);
}

// The result refers into the product passed in, so that product has to outlive it. The pak kind
// throws, being no bundle.
const std::vector<TestEntry>& BundleOf(const Product& product, const std::string& kind)
{
    const std::map<std::string, const std::vector<TestEntry>*> bundles = {
        {"vpa", &product.mVpa},
        {"vst", &product.mVst},
        {"component", &product.mComponent},
        {"dpm", &product.mDpm}};
    const auto found = bundles.find(kind);
    if (found == bundles.end())
        throw std::invalid_argument("no bundle is of the kind " + kind);
    return *found->second;
}

namespace {

void ExpectKind(const std::string& kind)
{
    (void)LayoutOf(kind);
}

} // namespace

std::vector<TestEntry> ProductEntries(const Product& product, const SwappedItems& swapped,
                                      EntryOrder order, const std::string& base)
{
    for (const auto& [kind, bytes] : swapped)
        ExpectKind(kind);
    // In the order of gKinds.
    std::vector<TestEntry> entries;
    for (const Zur::Vorn::Product::ItemLayout& item : gLayout)
        entries.push_back(
            {Zur::Vorn::Product::EntryName(base, item),
             item.mBundle ? MakeArchive(BundleOf(product, item.mName)) : product.mPak});
    // Swapping goes by position and so has to come before the sort, after which positions no
    // longer match gKinds.
    for (std::size_t kind = 0; kind < entries.size(); ++kind)
        if (const auto found = swapped.find(gKinds[kind]); found != swapped.end())
            entries[kind].mData = found->second;
    // By name the order is component, dpm, pak, vpa, vst, in place of vpa, pak, vst, component,
    // dpm.
    if (order == EntryOrder::ByName)
        std::sort(entries.begin(), entries.end(),
                  [](const TestEntry& a, const TestEntry& b) { return a.mPath < b.mPath; });
    return entries;
}

std::string ProductArchive(const Product& product, const std::string& base)
{
    return MakeArchive(ProductEntries(product, {}, EntryOrder::Items, base));
}

std::string ProductArchive(const Product& product, EntryOrder order)
{
    return MakeArchive(ProductEntries(product, {}, order));
}

std::string ProductArchiveWith(const Product& product, const SwappedItems& swapped,
                               EntryOrder order)
{
    return MakeArchive(ProductEntries(product, swapped, order));
}

std::string ProductArchiveWithout(const Product& product, const std::vector<std::string>& kinds)
{
    for (const std::string& kind : kinds)
        ExpectKind(kind);
    // Entries are left out by position, which is right only while this list is in the order of
    // gKinds.
    const std::vector<TestEntry> all = ProductEntries(product);
    std::vector<TestEntry> entries;
    for (std::size_t kind = 0; kind < all.size(); ++kind)
        if (std::find(kinds.begin(), kinds.end(), gKinds[kind]) == kinds.end())
            entries.push_back(all[kind]);
    return MakeArchive(entries);
}

} // namespace ZurTest
