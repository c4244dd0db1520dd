#pragma once

#include "Pak/Difference.h"
#include "Fs/FileWindow.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace Zur::Vorn::Pak {

// The two buffers a comparison reads into, the archive's and the disk's, kept from one file to
// the next. Small enough that both blocks are still in the core's cache when they are compared
// right after the reads: measured on large files, 64 KiB blocks took half the time of 256 KiB.
class CompareBuffers {
public:
    static constexpr std::size_t gDefaultSize = 64 * 1024;

    explicit CompareBuffers(std::size_t size = gDefaultSize) : mSize(size), mArchive(new char[size]), mDisk(new char[size]) {}

    std::size_t Size() const { return mSize; }
    char* Archive() { return mArchive.get(); }
    char* Disk() { return mDisk.get(); }

private:
    std::size_t mSize;
    std::unique_ptr<char[]> mArchive;
    std::unique_ptr<char[]> mDisk;
};

// Compares the `size` bytes at `offset` of the archive's window with the file `name` in the
// open folder, never through a link: whole blocks at a time, and the first differing byte
// looked for only in a block that differs. Reports the difference under `path`; the result says
// whether there was one.
bool CompareFile(const Fs::FileWindow& archive, std::uint64_t offset, std::uint32_t size, int folder, const std::string& name,
                 const std::string& path, CompareBuffers& buffers, const DifferenceSink& report);

} // namespace Zur::Vorn::Pak
