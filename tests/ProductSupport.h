#pragma once

#include "TestSupport.h"

#include <gtest/gtest.h>

namespace ZurTest {

using TreeMap = std::map<std::string, std::string>;

extern const char* const gKinds[5];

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
        return mTarget / kind /
               (base + (std::string(kind) == "pak" ? ".pak" : "." + std::string(kind)));
    }
    std::string Log(const std::string& base = "Example") const
    {
        return ReadFile(mTarget / "vpa" / (base + ".log"));
    }

    std::vector<std::string> Arguments(const std::string& base = "Example") const
    {
        return {mArchive.string(),   base,         Prefix("vpa"), Prefix("pak"), Prefix("vst"),
                Prefix("component"), Prefix("dpm")};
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
            if (std::string(kind) == "pak") {
                WriteFile(Destination(kind, base), "old pak");
            } else {
                fs::create_directories(Destination(kind, base) / "Contents");
                WriteFile(Destination(kind, base) / "Contents" / "Old", "old");
            }
        }
    }

    void ExpectInstalled(const Product& product, const std::string& base = "Example") const
    {
        EXPECT_EQ(Tree(Destination("vpa", base)), BundleTree(product.mVpa));
        EXPECT_EQ(ReadFile(Destination("pak", base)), product.mPak);
        EXPECT_EQ(Tree(Destination("vst", base)), BundleTree(product.mVst));
        EXPECT_EQ(Tree(Destination("component", base)), BundleTree(product.mComponent));
        EXPECT_EQ(Tree(Destination("dpm", base)), BundleTree(product.mDpm));
    }

    void ExpectOld(const char* kind, const std::string& base = "Example") const
    {
        if (std::string(kind) == "pak")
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
