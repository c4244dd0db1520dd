// The archive reader over arbitrary bytes, with every entry read back.
#include "FuzzSupport.h"

#include "Pak/Manager.h"

#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    Zur::Vorn::Pak::Manager manager(WriteInput(data, size));
    std::vector<std::string> paths;
    manager.GetFilePaths(paths);
    if (!manager.IsValid() && !paths.empty())
        __builtin_trap();
    std::vector<char> buffer(4096);
    for (const std::string& path : paths) {
        std::istream* stream = nullptr;
        unsigned int entrySize = 0;
        if (!manager.GetFile(path, stream, entrySize))
            __builtin_trap();
        // An entry's data can only come from the input, so reading stops at its end.
        for (std::size_t read = 0; read < entrySize && stream->good(); read += buffer.size())
            stream->read(buffer.data(), std::streamsize(buffer.size()));
        stream->clear();
    }
    return 0;
}
