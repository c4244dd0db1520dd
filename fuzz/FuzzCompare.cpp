// Comparison against arbitrary bytes, checked against expansion itself: whenever an input
// expands in full, comparing the expanded folder with the input must find it exactly as the
// archive has it. The same bytes nested inside a larger file, as verify reads a bundle inside
// the product archive, must compare the same.
#include "FuzzSupport.h"

#include "Pak/CompareTree.h"
#include "Pak/Expand.h"

namespace fs = boost::filesystem;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string input = WriteInput(data, size);
    const fs::path target = FuzzFolder() / "out" / "Item";
    bool complete = false;
    try {
        complete = Zur::Vorn::Pak::Expand(input, target.string());
    } catch (const fs::filesystem_error&) {
    }
    Zur::Vorn::Pak::InputFile archive(input);
    const Zur::Vorn::Pak::TreeComparison comparison =
        Zur::Vorn::Pak::CompareTree(archive, 0, size, target.string(), true, [](const Zur::Vorn::Pak::Difference&) {});
    if (complete && (!comparison.mDamage.empty() || comparison.mDifferences != 0))
        __builtin_trap();

    const std::string nested = (FuzzFolder() / "nested.pak").string();
    {
        std::ofstream out(nested, std::ios::binary | std::ios::trunc);
        out << "ZURPAK\1";
        out.write(reinterpret_cast<const char*>(data), std::streamsize(size));
        out << "trailing bytes";
    }
    Zur::Vorn::Pak::InputFile outer(nested);
    const Zur::Vorn::Pak::TreeComparison inside =
        Zur::Vorn::Pak::CompareTree(outer, 7, size, target.string(), true, [](const Zur::Vorn::Pak::Difference&) {});
    if (inside.mDamage != comparison.mDamage || inside.mDifferences != comparison.mDifferences)
        __builtin_trap();
    fs::remove_all(FuzzFolder() / "out");
    return 0;
}
