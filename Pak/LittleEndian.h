#pragma once

#include <cstdint>
#include <istream>
#include <ostream>

namespace Zur::Vorn::Pak {

// Integers are stored as four bytes, least significant first, whatever the host order.

inline std::uint32_t DecodeLittleEndian32(const unsigned char* bytes)
{
    return std::uint32_t(bytes[0]) | std::uint32_t(bytes[1]) << 8 | std::uint32_t(bytes[2]) << 16 |
           std::uint32_t(bytes[3]) << 24;
}

// A field the stream cannot supply in full reads as 0; the stream's state tells the caller.
inline std::uint32_t ReadLittleEndian32(std::istream& stream)
{
    unsigned char bytes[4] = {};
    stream.read(reinterpret_cast<char*>(bytes), sizeof bytes);
    if (stream.gcount() != sizeof bytes)
        return 0;
    return DecodeLittleEndian32(bytes);
}

inline void WriteLittleEndian32(std::ostream& stream, std::uint32_t value)
{
    const char bytes[4] = {char(value & 0xFF), char(value >> 8 & 0xFF), char(value >> 16 & 0xFF),
                           char(value >> 24 & 0xFF)};
    stream.write(bytes, sizeof bytes);
}

} // namespace Zur::Vorn::Pak
