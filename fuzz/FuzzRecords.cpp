// The record readers over arbitrary bytes: a header, then records until the stream fails.
#include "Pak/FileInfo.h"
#include "Pak/Header.h"

#include <sstream>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::istringstream stream(std::string(reinterpret_cast<const char*>(data), size));
    Zur::Vorn::Pak::Header header;
    header.Read(stream);
    for (std::uint32_t index = 0; index < header.mFileCount && stream.good(); ++index) {
        Zur::Vorn::Pak::FileInfo info;
        info.Read(stream);
        if (stream.good() && info.GetSize() != info.mPath.size() + 9)
            __builtin_trap();
    }
    return 0;
}
