#include "Pak/ReadRecord.h"

#include "Pak/LittleEndian.h"

#include <limits>

namespace Zur::Vorn::Pak {

void ReadRecord(std::istream& stream, std::string* path, std::uint64_t& length,
                std::uint32_t& offset, std::uint32_t& size)
{
    if (path)
        path->clear();
    length = 0;
    offset = size = 0;
    // get takes nothing, and fails the stream, where the path is empty or the stream ended.
    const std::istream::int_type next = stream.peek();
    if (next == std::istream::traits_type::eof() || next == 0) {
        stream.setstate(std::ios_base::failbit);
        return;
    }
    // Either way the path and its zero are taken.
    if (path) {
        std::getline(stream, *path, '\0');
        length = path->size();
        // Only a path that could not be held stops short of both its zero and the end.
        if (stream.fail() && !stream.eof())
            stream.setstate(std::ios_base::badbit);
    } else {
        stream.ignore(std::numeric_limits<std::streamsize>::max(), 0);
        length = std::uint64_t(stream.gcount()) - (stream.eof() ? 0 : 1);
    }
    // At the end there is no zero to take.
    if (stream.eof()) {
        stream.setstate(std::ios_base::failbit);
        return;
    }
    // Both numbers in one read: a table of a million records is read a record at a time.
    unsigned char numbers[8];
    stream.read(reinterpret_cast<char*>(numbers), sizeof numbers);
    const std::streamsize got = stream.gcount();
    offset = got >= 4 ? DecodeLittleEndian32(numbers) : 0;
    size = got == 8 ? DecodeLittleEndian32(numbers + 4) : 0;
}

} // namespace Zur::Vorn::Pak
