#pragma once

#include "Fs/Descriptor.h"
#include "Fs/FileWindow.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <streambuf>
#include <string>

namespace Zur::Vorn::Fs {

// A stream buffer of fixed size over one POSIX file, open either for reading or for writing.
// Reads use pread, so a seek costs no system call and several readers may share one descriptor
// through windows of it.
class FileBuffer : public std::streambuf {
public:
    explicit FileBuffer(std::size_t capacity);
    ~FileBuffer() override;
    FileBuffer(const FileBuffer&) = delete;
    FileBuffer& operator=(const FileBuffer&) = delete;

    // A regular file named by a path of the caller's, opened by the trusted walk.
    bool OpenForReading(const std::string& path);
    // Reads the window of a descriptor that stays its owner's; offsets count from the window's
    // start, and its end reads as the end of a file.
    bool OpenForReading(const FileWindow& window);
    // Creates the file `name` inside the open folder, with mode 0644 less the umask, and fails on
    // anything that stands there, a link included.
    bool CreateIn(int folder, const std::string& name);
    // Writes from its offset to a descriptor that stays its owner's: Close flushes what is
    // buffered and leaves the descriptor open.
    bool WriteTo(int fd);
    // Flushes and closes; false when any write or the close itself failed.
    bool Close();
    // With `toDisk`, Close also waits until the file's data is on the disk (fsync), and fails
    // when it is not; it stays so for every file opened later.
    void FlushToDiskOnClose(bool toDisk) { mFlushToDisk = toDisk; }
    bool IsOpen() const { return mFd >= 0; }
    // What is being read, as a window of its descriptor.
    FileWindow Window() const { return {mFd, mBase, mLength}; }
    // The errno of the last failed open, write or close; 0 when none failed.
    int Error() const { return mError; }

protected:
    int_type underflow() override;
    int_type overflow(int_type c) override;
    int sync() override;
    pos_type seekoff(off_type offset, std::ios_base::seekdir direction,
                     std::ios_base::openmode which) override;
    pos_type seekpos(pos_type position, std::ios_base::openmode which) override;

private:
    bool Adopt(int fd, int error, bool owned, const FileWindow& window, bool writing);
    bool Flush();
    long long End() const;

    std::size_t mCapacity;
    std::unique_ptr<char[]> mBuffer;
    int mFd = -1;
    // mFd when the buffer opened it, and closes it.
    Descriptor mOwned;
    std::uint64_t mBase = 0;
    // Readable bytes from mBase; UINT64_MAX for "up to the file's end".
    std::uint64_t mLength = UINT64_MAX;
    bool mWriting = false;
    bool mFlushToDisk = false;
    bool mWriteFailed = false;
    int mError = 0;
    // Offset, from mBase, of the first byte of the read buffer.
    long long mBufferStart = 0;
};

} // namespace Zur::Vorn::Fs
