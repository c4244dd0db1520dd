// Comparison against arbitrary bytes, checked against expansion itself: whenever an input
// expands in full, comparing the expanded folder with the input must find it exactly as the
// archive has it. The same bytes nested inside a larger file, as verify reads a bundle inside
// the product archive, must compare the same.
#include "FuzzSupport.h"

#include "Pak/CompareTree.h"
#include "Pak/Expand.h"

#include <fcntl.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

struct Outcome {
    bool mDamaged;
    Zur::Vorn::Pak::TreeComparison mComparison;
};

Outcome Compare(const std::string& file, std::uint64_t base, std::uint64_t size,
                const std::string& target)
{
    const int fd = open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        __builtin_trap();
    const Zur::Vorn::Fs::FileWindow window{fd, base, size};
    const Zur::Vorn::Pak::ExpectedTree tree(window, target.size());
    Outcome outcome{tree.IsDamaged(), {}};
    if (!outcome.mDamaged)
        outcome.mComparison = Zur::Vorn::Pak::CompareTree(tree, window, target, true,
                                                          [](const Zur::Vorn::Pak::Difference&) {});
    close(fd);
    return outcome;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string input = WriteInput(data, size);
    const fs::path target = FuzzFolder() / "out" / "Item";
    const bool complete = Zur::Vorn::Pak::Expand(input, target.string()).Complete();
    const Outcome comparison = Compare(input, 0, size, target.string());
    if (complete && (comparison.mDamaged || comparison.mComparison.mDifferences != 0 ||
                     comparison.mComparison.mUnreadable != 0))
        __builtin_trap();

    const std::string nested = (FuzzFolder() / "nested.pak").string();
    {
        std::ofstream out(nested, std::ios::binary | std::ios::trunc);
        out << "ZURPAK\1";
        out.write(reinterpret_cast<const char*>(data), std::streamsize(size));
        out << "trailing bytes";
    }
    const Outcome inside = Compare(nested, 7, size, target.string());
    if (inside.mDamaged != comparison.mDamaged ||
        inside.mComparison.mDifferences != comparison.mComparison.mDifferences ||
        inside.mComparison.mUnreadable != comparison.mComparison.mUnreadable)
        __builtin_trap();
    fs::remove_all(FuzzFolder() / "out");
    return 0;
}
