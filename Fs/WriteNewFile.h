#pragma once

#include "Fs/OutputFile.h"

#include <cstdint>
#include <istream>
#include <string>

namespace Zur::Vorn::Fs {

// What writing a run of bytes from a stream to a new file came to. Both facts are kept, since callers differ
// in which of them they tell first.
struct NewFile {
    // The data stream supplied every byte.
    bool mWhole = false;
    // 0 when the file was made and every byte reached it; otherwise why not.
    int mError = 0;

    bool Written() const { return mWhole && mError == 0; }
};

// Makes the file `name` in the open folder and writes the next `size` bytes of `data` into it.
// What stands at the name, a link or a hard link included, is unlinked first, so nothing that
// stood there is ever written through; a folder there fails the write. A file not written in
// full is removed again. The data is read through even when no file can be made, so that
// mWhole always tells.
NewFile WriteNewFile(std::istream& data, std::uint64_t size, OutputFile& output, int folder, const std::string& name);

} // namespace Zur::Vorn::Fs
