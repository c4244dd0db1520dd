#pragma once

#include "Pak/Difference.h"
#include "Fs/Descriptor.h"
#include "Fs/FileWindow.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace Zur::Vorn::Pak {

// The two buffers a comparison reads into, the archive's and the disk's, kept from one file to
// the next. Small enough that both blocks are still in the core's cache when they are compared
// right after the reads. The archive's block also serves the files after it, so small files
// that follow one another in the archive take their bytes from one read.
class CompareBuffers {
public:
    static constexpr std::size_t gDefaultSize = 64 * 1024;

    explicit CompareBuffers(std::size_t size = gDefaultSize)
        : mSize(size), mArchive(new char[size]), mDisk(new char[size])
    {
    }

    std::size_t Size() const { return mSize; }
    char* Disk() { return mDisk.get(); }
    // The `count` bytes (at most Size()) at `at` of the archive's window: the bytes, with `got`
    // their count, fewer only at the file's end; or nullptr with errno set.
    const char* Archive(const Fs::FileWindow& archive, std::uint64_t at, std::size_t count,
                        std::size_t& got);

private:
    std::size_t mSize;
    std::unique_ptr<char[]> mArchive;
    std::unique_ptr<char[]> mDisk;
    // What the archive's buffer holds: the bytes of file `mHeldFd` from `mHeldAt` on; and where
    // the bytes asked for last ended, all counted from the file's start.
    int mHeldFd = -1;
    std::uint64_t mHeldAt = 0;
    std::size_t mHeld = 0;
    std::uint64_t mAskedEnd = 0;
};

// Compares the `size` bytes at `offset` of the archive's window with the file `name` in the
// open folder, never through a link. What is read is what was looked at: the file is opened
// without following a link or blocking, and judged by the status of the descriptor. Where
// `othersMayLink` says that another user may put a link in the folder (Fs::OthersMayLinkIn), the
// file is read only as Fs::HardLinkChecked allows, and a file it refuses is said to be one, with
// nothing of its size or bytes. Reports the difference under `path`; the result says whether
// there was one.
bool CompareFile(const Fs::FileWindow& archive, std::uint64_t offset, std::uint32_t size,
                 int folder, bool othersMayLink, const std::string& name, std::string_view path,
                 CompareBuffers& buffers, const DifferenceSink& report);
// The same of what the caller opened through a link it followed, by the trusted walk and the
// hard-link rule: judged by the status of its descriptor.
bool CompareOpenedFile(const Fs::FileWindow& archive, std::uint64_t offset, std::uint32_t size,
                       Fs::Descriptor file, std::string_view path, CompareBuffers& buffers,
                       const DifferenceSink& report);

} // namespace Zur::Vorn::Pak
