#pragma once

#include "Fs/FileBuffer.h"

#include <istream>
#include <string>

namespace Zur::Vorn::Fs {

// A binary input file stream over a FileBuffer. Opening failed when the state is not good.
class InputFile : public std::istream {
public:
    static constexpr std::size_t gDefaultBufferSize = 64 * 1024;

    explicit InputFile(std::size_t bufferSize = gDefaultBufferSize);
    explicit InputFile(const std::string& path, std::size_t bufferSize = gDefaultBufferSize);
    explicit InputFile(const FileWindow& window, std::size_t bufferSize = gDefaultBufferSize);

    bool Open(const std::string& path);
    bool Open(const FileWindow& window);
    void Close();
    bool IsOpen() const { return mBuffer.IsOpen(); }
    FileWindow Window() const { return mBuffer.Window(); }

private:
    bool Opened(bool opened);

    FileBuffer mBuffer;
};

} // namespace Zur::Vorn::Fs
