#pragma once

#include "TestSupport.h"

#include "Product/Layout.h"

#include <gtest/gtest.h>

#include <array>

namespace ZurTest {

using TreeMap = std::map<std::string, std::string>;

// The kinds of the product's items, as the product's layout names them and in its order: "vpa",
// "pak", "vst", "component", "dpm"; and those of them that are bundles.
extern const std::array<const char*, Zur::Vorn::Product::gItemCount> gKinds;
extern const std::vector<const char*> gBundleKinds;
// The layout of the item of that kind; throws for a kind no item has.
const Zur::Vorn::Product::ItemLayout& LayoutOf(const std::string& kind);

// The status log's bytes: its text, of the given parts in order (the failure markers, or
// "Installation success"), then the zero byte that ends it.
template <typename... Parts>
std::string LogBytes(const Parts&... parts)
{
    return (std::string() + ... + parts) + '\0';
}

extern const std::string gSuccessLog;
// The markers of a run that could have no item at all: every extraction failed, then every
// item was not found.
extern const std::string gNoItemMarkers;

// The five items of a product: four bundles as entry lists, and the pak file's bytes.
struct Product {
    std::vector<TestEntry> mVpa, mVst, mComponent, mDpm;
    std::string mPak;
};

// The entries of the product's bundle of that kind; throws for a kind that is no bundle.
const std::vector<TestEntry>& BundleOf(const Product& product, const std::string& kind);

Product SampleProduct();
// The tree a bundle expands to: every file and every directory on the way.
TreeMap BundleTree(const std::vector<TestEntry>& entries);

// The order of the items' entries in a product archive: the items' own, or by name, as zurpak
// bundle writes them.
enum class EntryOrder { Items, ByName };
// Items whose entry holds other bytes than the product's, by kind ("vpa", "pak", ...).
using SwappedItems = std::map<std::string, std::string>;

// The entries of the product's archive, one an item: a bundle's nested archive, or the pak
// file's bytes; for a kind in `swapped`, the bytes given there.
std::vector<TestEntry> ProductEntries(const Product& product, const SwappedItems& swapped = {},
                                      EntryOrder order = EntryOrder::Items,
                                      const std::string& base = "Example");
std::string ProductArchive(const Product& product, const std::string& base = "Example");
std::string ProductArchive(const Product& product, EntryOrder order);
// The product's archive with the entries of some items holding other bytes: a damaged nested
// archive, say, in a product that is otherwise sound.
std::string ProductArchiveWith(const Product& product, const SwappedItems& swapped,
                               EntryOrder order = EntryOrder::Items);
// The product's archive without the entries of the given kinds.
std::string ProductArchiveWithout(const Product& product, const std::vector<std::string>& kinds);

// An archive folder and five destination folders, and the ways to look at them after a run.
class InstallFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        fs::create_directories(mInst);
        for (const char* kind : gKinds)
            fs::create_directories(mTarget / kind);
    }

    std::string Prefix(const char* kind) const { return (mTarget / kind).string() + "/"; }
    fs::path Destination(const char* kind, const std::string& base = "Example") const
    {
        return mTarget / kind / Zur::Vorn::Product::InstalledName(base, LayoutOf(kind));
    }
    std::string Log(const std::string& base = "Example") const
    {
        return ReadFile(mTarget / "vpa" / (base + ".log"));
    }

    std::vector<std::string> Arguments(const std::string& base = "Example") const
    {
        std::vector<std::string> arguments = {mArchive.string(), base};
        for (const char* kind : gKinds)
            arguments.push_back(Prefix(kind));
        return arguments;
    }

    ProgramResult Install(const std::vector<std::string>& arguments,
                          const ProgramOptions& options = {}) const
    {
        return RunProgram(ZUR_INSTALL_PATH, arguments, options);
    }

    // An earlier installation at every destination, so that polling ends at once.
    void PlantOldDestinations(const std::string& base = "Example") const
    {
        for (const char* kind : gKinds) {
            fs::remove_all(Destination(kind, base));
            if (!LayoutOf(kind).mBundle) {
                WriteFile(Destination(kind, base), "old pak");
            } else {
                fs::create_directories(Destination(kind, base) / "Contents");
                WriteFile(Destination(kind, base) / "Contents" / "Old", "old");
            }
        }
    }

    void ExpectInstalled(const Product& product, const std::string& base = "Example") const
    {
        for (const char* kind : gBundleKinds)
            EXPECT_EQ(Tree(Destination(kind, base)), BundleTree(BundleOf(product, kind))) << kind;
        EXPECT_EQ(ReadFile(Destination("pak", base)), product.mPak);
    }

    void ExpectOld(const char* kind, const std::string& base = "Example") const
    {
        if (!LayoutOf(kind).mBundle)
            EXPECT_EQ(ReadFile(Destination(kind, base)), "old pak");
        else
            EXPECT_EQ(Tree(Destination(kind, base)),
                      (TreeMap{{"Contents", "<dir>"}, {"Contents/Old", "old"}}))
                << kind;
    }

    TempDir mDir;
    fs::path mInst = mDir.Path() / "inst";
    fs::path mArchive = mInst / "archive";
    fs::path mStaging = mInst / "Example Temporary";
    fs::path mTarget = mDir.Path() / "target";
};

} // namespace ZurTest
