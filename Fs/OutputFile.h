#pragma once

#include "Fs/FileBuffer.h"

#include <ostream>
#include <string>

namespace Zur::Vorn::Fs {

// A binary output file stream over a FileBuffer: a new file made in an open folder, or a
// descriptor of the caller's. One object can write many files in turn, so its buffer is
// allocated once.
class OutputFile : public std::ostream {
public:
    static constexpr std::size_t gDefaultBufferSize = 128 * 1024;

    explicit OutputFile(std::size_t bufferSize = gDefaultBufferSize);

    // Creates the file `name` inside the open folder; fails when anything stands there.
    bool CreateIn(int folder, const std::string& name);
    // See FileBuffer::WriteTo.
    bool WriteTo(int fd);
    // Flushes and closes; false when any byte did not reach the file or the close failed.
    bool Close();
    // See FileBuffer::FlushToDiskOnClose.
    void FlushToDiskOnClose(bool toDisk) { mBuffer.FlushToDiskOnClose(toDisk); }
    bool IsOpen() const { return mBuffer.IsOpen(); }
    int Error() const { return mBuffer.Error(); }

private:
    bool Opened(bool opened);

    FileBuffer mBuffer;
};

} // namespace Zur::Vorn::Fs
