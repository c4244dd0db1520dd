// Expansion of arbitrary bytes into a fresh folder; after each input nothing may stand outside
// that folder but the input itself.
#include "FuzzSupport.h"

#include "Pak/Expand.h"

namespace fs = std::filesystem;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string input = WriteInput(data, size);
    const fs::path target = FuzzFolder() / "out" / "Item";
    (void)Zur::Vorn::Pak::Expand(input, target.string());
    for (fs::directory_iterator it(FuzzFolder()), end; it != end; ++it) {
        const std::string name = it->path().filename().string();
        if (name != "input.pak" && name != "out")
            __builtin_trap();
    }
    if (fs::exists(FuzzFolder() / "out"))
        for (fs::directory_iterator it(FuzzFolder() / "out"), end; it != end; ++it)
            if (it->path().filename() != "Item")
                __builtin_trap();
    fs::remove_all(FuzzFolder() / "out");
    return 0;
}
