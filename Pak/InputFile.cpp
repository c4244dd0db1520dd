/*
 * An input stream over its own file buffer, which reports failure until a file has been opened.
 */
#include "Pak/InputFile.h"

namespace Zur::Vorn::Pak {

InputFile::InputFile(std::size_t bufferSize) : std::istream(nullptr), mBuffer(bufferSize)
{
    // The base is constructed before mBuffer, so it can be given the buffer only here; init also
    // resets the state, hence setstate after it.
    init(&mBuffer);
    setstate(failbit);
}

InputFile::InputFile(const std::string& path, std::size_t bufferSize) : InputFile(bufferSize)
{
    Open(path);
}

bool InputFile::Open(const std::string& path)
{
    if (mBuffer.OpenForReading(path)) {
        clear();
        return true;
    }
    setstate(failbit);
    return false;
}

void InputFile::Close()
{
    mBuffer.Close();
}

} // namespace Zur::Vorn::Pak
