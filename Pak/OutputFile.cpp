/*
 * An output stream over its own file buffer, in a failed state whenever no file is open.
 */
#include "Pak/OutputFile.h"

namespace Zur::Vorn::Pak {

OutputFile::OutputFile(std::size_t bufferSize) : std::ostream(nullptr), mBuffer(bufferSize)
{
    init(&mBuffer);
    setstate(failbit);
}

bool OutputFile::Open(const std::string& path, bool exclusive)
{
    if (mBuffer.OpenForWriting(path, exclusive)) {
        clear();
        return true;
    }
    setstate(failbit);
    return false;
}

bool OutputFile::Close()
{
    // The buffer is closed first: with good() in front, an earlier write error would skip the
    // close.
    const bool written = mBuffer.Close() && good();
    setstate(failbit);
    return written;
}

} // namespace Zur::Vorn::Pak
