// Lays out a realistic product for benchmarks, the same bytes on every run: four plug-in
// bundles with a Contents/ layout (a few large binaries of incompressible bytes, many small and
// medium resource files in nested folders) and one pak file.
//
//   zurbench-product DIR TOTAL_BYTES FILE_COUNT
//
// writes DIR/Example.vpa, DIR/Example.vst, DIR/Example.component, DIR/Example.dpm and
// DIR/Example.pak.
#include <filesystem>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

class Random {
public:
    explicit Random(std::uint64_t seed) : mState(seed * 0x9E3779B97F4A7C15ull + 1) {}
    std::uint64_t Next()
    {
        mState ^= mState >> 12;
        mState ^= mState << 25;
        mState ^= mState >> 27;
        return mState * 0x2545F4914F6CDD1Dull;
    }

private:
    std::uint64_t mState;
};

void WriteRandomFile(const fs::path& path, std::uint64_t size, Random& random)
{
    fs::create_directories(path.parent_path());
    std::ofstream out(path.string(), std::ios::binary);
    std::vector<std::uint64_t> block(8192);
    while (size > 0) {
        for (auto& word : block)
            word = random.Next();
        const std::uint64_t chunk =
            std::min<std::uint64_t>(size, block.size() * sizeof(std::uint64_t));
        out.write(reinterpret_cast<const char*>(block.data()), std::streamsize(chunk));
        size -= chunk;
    }
    if (!out)
        throw std::runtime_error("cannot write " + path.string());
}

void MakeBundle(const fs::path& root, std::uint64_t bytes, std::uint64_t files, Random& random)
{
    // Two binaries hold most of the bytes; the rest is spread over resources of 1 KiB and up.
    const std::uint64_t binaryBytes = bytes * 6 / 10;
    WriteRandomFile(root / "Contents" / "MacOS" / "Example", binaryBytes / 2, random);
    WriteRandomFile(root / "Contents" / "Frameworks" / "ExampleCore.framework" / "ExampleCore",
                    binaryBytes - binaryBytes / 2, random);
    WriteRandomFile(root / "Contents" / "Info.plist", 1500, random);
    const std::uint64_t resources = files > 3 ? files - 3 : 0;
    std::vector<std::uint64_t> weights(resources);
    std::uint64_t total = 0;
    for (auto& weight : weights) {
        // Mostly small files and some medium ones: weights from 1 to 256.
        weight = 1ull << (random.Next() % 9);
        total += weight;
    }
    const std::uint64_t resourceBytes = bytes - binaryBytes;
    for (std::uint64_t i = 0; i < resources; ++i) {
        const fs::path folder = root / "Contents" / "Resources" /
                                ("Group" + std::to_string(i / 200)) /
                                ("Set" + std::to_string(i / 20 % 10));
        WriteRandomFile(folder / ("resource" + std::to_string(i) + ".dat"),
                        resourceBytes * weights[i] / total, random);
    }
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 4) {
        std::fprintf(stderr, "usage: zurbench-product DIR TOTAL_BYTES FILE_COUNT\n");
        return 2;
    }
    const fs::path dir = argv[1];
    const std::uint64_t bytes = std::strtoull(argv[2], nullptr, 10);
    const std::uint64_t files = std::strtoull(argv[3], nullptr, 10);
    Random random(bytes ^ files);
    const std::uint64_t bundleBytes = bytes * 9 / 10 / 4;
    const std::uint64_t bundleFiles = (files - 1) / 4;
    for (const char* kind : {"vpa", "vst", "component", "dpm"})
        MakeBundle(dir / (std::string("Example.") + kind), bundleBytes, bundleFiles, random);
    WriteRandomFile(dir / "Example.pak", bytes - 4 * bundleBytes, random);
    return 0;
}
