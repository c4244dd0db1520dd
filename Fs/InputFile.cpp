/*
 * Ties the stream's state to its FileBuffer: a successful open clears the state, and a failed one
 * sets failbit.
 */
#include "Fs/InputFile.h"

namespace Zur::Vorn::Fs {

InputFile::InputFile(std::size_t bufferSize) : std::istream(nullptr), mBuffer(bufferSize)
{
    // The base class is built before mBuffer, so the buffer is attached only here. That leaves the
    // state good, hence the failbit until a file is open.
    init(&mBuffer);
    setstate(failbit);
}

InputFile::InputFile(const std::string& path, std::size_t bufferSize) : InputFile(bufferSize)
{
    Open(path);
}

InputFile::InputFile(const FileWindow& window, std::size_t bufferSize) : InputFile(bufferSize)
{
    Open(window);
}

bool InputFile::Open(const std::string& path)
{
    return Opened(mBuffer.OpenForReading(path));
}

bool InputFile::Open(const FileWindow& window)
{
    return Opened(mBuffer.OpenForReading(window));
}

bool InputFile::Opened(bool opened)
{
    if (opened)
        clear();
    else
        setstate(failbit);
    return opened;
}

void InputFile::Close()
{
    mBuffer.Close();
}

} // namespace Zur::Vorn::Fs
