#pragma once

#include <cstdint>
#include <istream>
#include <ostream>

namespace Zur::Vorn::Pak {

// The six bytes every archive starts with; no terminating zero.
extern const char gSignature[6];

// The version this library writes, and the only one the archive reader accepts (ReaderRules.h).
constexpr std::int32_t gFormatVersion = 1;

// The fixed archive header at offset 0: signature, version, number of entry records.
class Header {
public:
    char mSignature[6];
    std::int32_t mVersion;
    std::uint32_t mFileCount;

    // Fields the stream cannot supply read as zero; the stream's state shows what happened.
    void Read(std::istream& stream);
    void Write(std::ostream& stream) const;
    static std::uint32_t GetSize();

    bool HasSignature() const;
};

} // namespace Zur::Vorn::Pak
