/*
 * Ties the stream's state to its FileBuffer, so that writing fails while no file is open and one
 * object can serve file after file.
 */
#include "Fs/OutputFile.h"

namespace Zur::Vorn::Fs {

OutputFile::OutputFile(std::size_t bufferSize) : std::ostream(nullptr), mBuffer(bufferSize)
{
    init(&mBuffer);
    setstate(failbit);
}

bool OutputFile::CreateIn(int folder, const std::string& name)
{
    return Opened(mBuffer.CreateIn(folder, name));
}

bool OutputFile::WriteTo(int fd)
{
    return Opened(mBuffer.WriteTo(fd));
}

bool OutputFile::Opened(bool opened)
{
    if (opened)
        clear();
    else
        setstate(failbit);
    return opened;
}

bool OutputFile::Close()
{
    // The buffer is closed before good() is asked, so a stream that failed earlier still closes
    // its file.
    const bool written = mBuffer.Close() && good();
    setstate(failbit);
    return written;
}

} // namespace Zur::Vorn::Fs
