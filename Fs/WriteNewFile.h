#pragma once

#include "Fs/FileWindow.h"
#include "Fs/OutputFile.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <istream>
#include <optional>
#include <string>
#include <sys/types.h>

namespace Zur::Vorn::Fs {

// What writing a run of bytes from a stream to a new file came to. Both facts are kept, since
// callers differ in which of them they tell first.
struct [[nodiscard]] NewFile {
    // The data stream supplied every byte.
    bool mWhole = false;
    // 0 when the file was made and every byte reached it; otherwise why not.
    int mError = 0;

    bool Written() const { return mWhole && mError == 0; }
};

// Makes the file `name` in the open folder, with mode 0644 less the umask, and writes the next
// `size` bytes of `data` into it.
// What stands at the name, a link or a hard link included, is unlinked first, so nothing that
// stood there is ever written through; a folder there fails the write. A file not written in
// full is removed again. The data is read through even when no file can be made, so that
// mWhole always tells.
NewFile WriteNewFile(std::istream& data, std::uint64_t size, OutputFile& output, int folder,
                     const std::string& name);

// The buffer that bytes are copied through from one file to new files, and how those are closed.
// One copy at a time uses it, and many in turn, so it is allocated once; a copy touches only the
// part it needs.
class CopyBuffer {
public:
    // Large enough that a large file is copied at the disk's pace with few calls; small enough
    // that the buffer and the pages it copies between stay in a core's cache, and that an
    // installation, which copies five items at once, stays within its 5 MiB memory goal.
    static constexpr std::size_t gDefaultSize = 256 * 1024;

    explicit CopyBuffer(std::size_t size = gDefaultSize) : mSize(size), mBytes(new char[size]) {}

    // With `toDisk`, a new file counts as written only once its data is on the disk (fsync).
    void FlushToDiskOnClose(bool toDisk) { mFlushToDisk = toDisk; }
    bool FlushesToDisk() const { return mFlushToDisk; }
    std::size_t Size() const { return mSize; }
    char* Bytes() const { return mBytes.get(); }

private:
    std::size_t mSize;
    std::unique_ptr<char[]> mBytes;
    bool mFlushToDisk = false;
};

// The same for the `size` bytes at `offset` in the window of a file, read straight into the buffer
// at their offsets and written from it, with no stream between. The window's end, or its file's,
// before the last byte leaves the copy not whole; so does a read that fails. When no file can be
// made, the window's file tells whether every byte is there, and nothing is read. With
// `exactMode`, the new file is given exactly that mode and no access-list entry (Fs/ExactMode.h)
// before its first byte, for a folder whose default list it may inherit; a file that cannot be
// given it is not written.
NewFile WriteNewFile(const FileWindow& source, std::uint64_t offset, std::uint64_t size,
                     CopyBuffer& buffer, int folder, const std::string& name,
                     std::optional<mode_t> exactMode = std::nullopt);

} // namespace Zur::Vorn::Fs
