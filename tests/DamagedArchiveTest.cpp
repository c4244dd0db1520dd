// Damaged product archives against the built zurinstall: truncated at every offset of the
// header and table and at a spread of offsets in the data, single bit flips over the header,
// the main table and every nested table, and wrong record counts. Every run must keep the
// promise: a clean exit with a code from 0 to 13, a log that ends in a zero byte, nothing
// written beside the destinations, and each destination either as it was or holding exactly
// the complete item that the archive holds.
#include "ProductSupport.h"

#include "Pak/Expand.h"
#include "Pak/Manager.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace ZurTest;
namespace Pak = Zur::Vorn::Pak;

namespace {

struct Mutation {
    std::string mWhat;
    std::string mBytes;
};

// A small product, so that its tables are small and a sweep over them is short.
Product SmallProduct()
{
    Product product;
    product.mVpa = {{"Contents/Info.plist", "vpa"},
                    {"Contents/Resources/Empty/", ""},
                    {"Contents/MacOS/Example", PatternBytes(5000, 1)}};
    product.mVst = {{"Contents/Info.plist", "vst"}, {"Contents/MacOS/Example", "binary"}};
    product.mComponent = {{"Contents/Info.plist", "component"}};
    product.mDpm = {{"Contents/Info.plist", "dpm"}, {"Contents/MacOS/Example", ""}};
    product.mPak = PatternBytes(300, 3);
    return product;
}

std::uint32_t Read32(const std::string& bytes, std::size_t at)
{
    std::uint32_t value = 0;
    for (int i = 3; i >= 0; --i)
        value = value << 8 | std::uint8_t(bytes[at + std::size_t(i)]);
    return value;
}

void Write32(std::string& bytes, std::size_t at, std::uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        bytes[at + std::size_t(i)] = char(value >> (8 * i) & 0xFF);
}

// Where the header and table of an archive starting at `base` end, and where its entries lie.
struct Layout {
    std::size_t mTableEnd;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> mEntries;
};

Layout Parse(const std::string& bytes, std::size_t base)
{
    Layout layout{base + 14, {}};
    const std::uint32_t count = Read32(bytes, base + 10);
    for (std::uint32_t i = 0; i < count; ++i) {
        layout.mTableEnd = bytes.find('\0', layout.mTableEnd) + 9;
        layout.mEntries.push_back(
            {Read32(bytes, layout.mTableEnd - 8), Read32(bytes, layout.mTableEnd - 4)});
    }
    return layout;
}

std::vector<Mutation> Mutations()
{
    const std::string whole = ProductArchive(SmallProduct());
    const Layout main = Parse(whole, 0);
    std::vector<std::pair<std::size_t, std::size_t>> tables = {{0, main.mTableEnd}};
    for (const auto& [offset, size] : main.mEntries)
        if (whole.compare(offset, 6, "ZURPAK") == 0)
            tables.push_back({offset, Parse(whole, offset).mTableEnd});

    std::vector<Mutation> mutations;
    for (std::size_t length = 0; length <= main.mTableEnd; ++length)
        mutations.push_back({"cut at " + std::to_string(length), whole.substr(0, length)});
    for (std::size_t length = main.mTableEnd + 1; length < whole.size(); length += 97)
        mutations.push_back({"cut at " + std::to_string(length), whole.substr(0, length)});
    for (const auto& [begin, end] : tables) {
        for (std::size_t at = begin; at < end; ++at) {
            std::string flipped = whole;
            flipped[at] = char(flipped[at] ^ (1 << (at % 8)));
            mutations.push_back(
                {"bit " + std::to_string(at % 8) + " of byte " + std::to_string(at), flipped});
        }
        const std::uint32_t count = Read32(whole, begin + 10);
        for (std::uint32_t wrong :
             {0u, count - 1, count + 1, count + 2, 0x7FFFFFFFu, 0xFFFFFFFFu}) {
            std::string miscounted = whole;
            Write32(miscounted, begin + 10, wrong);
            mutations.push_back(
                {"count " + std::to_string(wrong) + " at " + std::to_string(begin), miscounted});
        }
    }
    return mutations;
}

const std::vector<Mutation>& AllMutations()
{
    static const std::vector<Mutation> mutations = Mutations();
    return mutations;
}

constexpr int gShards = 24;

class DamagedArchiveTest : public InstallFixture, public ::testing::WithParamInterface<int> {
protected:
    // What a sound run leaves at a kind's destination, judged with the library on its own:
    // the complete item when the entry reads in full and, for a bundle, expands in full;
    // otherwise the old item.
    struct Expectation {
        bool mNew = false;
        TreeMap mTree;
        std::string mPak;
        int mCode = 0;
    };

    Expectation Expect(std::size_t kind, const fs::path& scratch) const
    {
        Expectation expectation;
        const std::string entryName =
            std::string("Example.") + gKinds[kind] + (kind == 1 ? "" : ".pak");
        Pak::Manager manager(mArchive.string());
        std::istream* stream = nullptr;
        unsigned int size = 0;
        std::string bytes;
        if (manager.GetFile(entryName, stream, size)) {
            bytes.resize(size);
            stream->read(bytes.data(), size);
            if (stream->gcount() != std::streamsize(size))
                bytes.clear(), size = 0, stream = nullptr;
        }
        if (!stream) {
            expectation.mCode = int(kind) + 6;
            return expectation;
        }
        if (kind == 1) {
            expectation.mNew = true;
            expectation.mPak = bytes;
            return expectation;
        }
        const fs::path nested = scratch / (entryName + ".copy");
        const fs::path expanded = scratch / entryName;
        WriteFile(nested, bytes);
        const bool complete = Pak::Expand(nested.string(), expanded.string()).Complete();
        if (complete && fs::exists(expanded)) {
            expectation.mNew = true;
            expectation.mTree = Tree(expanded);
        } else {
            expectation.mCode = int(kind) + 6;
        }
        return expectation;
    }

    TreeMap OldTree() const { return {{"Contents", "<dir>"}, {"Contents/Old", "old"}}; }
};

} // namespace

TEST_P(DamagedArchiveTest, EveryDamagedArchiveKeepsThePromise)
{
    const auto& mutations = AllMutations();
    for (std::size_t index = std::size_t(GetParam()); index < mutations.size(); index += gShards) {
        const Mutation& mutation = mutations[index];
        SCOPED_TRACE(mutation.mWhat);
        PlantOldDestinations();
        WriteFile(mArchive, mutation.mBytes);
        TempDir scratch;
        std::vector<Expectation> expected;
        int code = 0;
        for (std::size_t kind = 0; kind < 5; ++kind) {
            expected.push_back(Expect(kind, scratch.Path()));
            code = std::max(code, expected.back().mCode);
        }

        const ProgramResult result = Install(Arguments());
        EXPECT_EQ(result.mStatus, code) << result.mStdout << "\n" << result.mStderr;
        const std::string log = Log();
        ASSERT_FALSE(log.empty());
        EXPECT_EQ(log.back(), '\0');
        EXPECT_EQ(log == gSuccessLog, code == 0);
        // Nothing beside the archive or the destinations.
        EXPECT_EQ(Tree(mInst), (TreeMap{{"archive", mutation.mBytes}}));
        for (std::size_t kind = 0; kind < 5; ++kind) {
            const char* name = gKinds[kind];
            std::size_t items = 0;
            for (fs::directory_iterator it(mTarget / name), end; it != end; ++it)
                ++items;
            // The vpa prefix holds the log and the runs' lock file beside the item.
            EXPECT_EQ(items, kind == 0 ? 3u : 1u) << name;
            if (kind == 1)
                EXPECT_EQ(ReadFile(Destination(name)),
                          expected[kind].mNew ? expected[kind].mPak : "old pak");
            else
                EXPECT_EQ(Tree(Destination(name)),
                          expected[kind].mNew ? expected[kind].mTree : OldTree())
                    << name;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Shards, DamagedArchiveTest, ::testing::Range(0, gShards));
