/*
 * Reads and writes the archive header's fields in one fixed order, so Read, Write and GetSize must
 * change together.
 */
#include "Pak/Header.h"

#include "Pak/LittleEndian.h"

#include <algorithm>
#include <cstring>

namespace Zur::Vorn::Pak {

const char gSignature[6] = {'Z', 'U', 'R', 'P', 'A', 'K'};

void Header::Read(std::istream& stream)
{
    // After a short read the bytes not supplied stay zero, so HasSignature compares defined bytes
    // and says no.
    std::memset(mSignature, 0, sizeof mSignature);
    stream.read(mSignature, sizeof mSignature);
    mVersion = static_cast<std::int32_t>(ReadLittleEndian32(stream));
    mFileCount = ReadLittleEndian32(stream);
}

void Header::Write(std::ostream& stream) const
{
    stream.write(mSignature, sizeof mSignature);
    WriteLittleEndian32(stream, static_cast<std::uint32_t>(mVersion));
    WriteLittleEndian32(stream, mFileCount);
}

std::uint32_t Header::GetSize()
{
    // Six signature bytes and two integers of four bytes each.
    return 14;
}

bool Header::HasSignature() const
{
    return std::equal(std::begin(mSignature), std::end(mSignature), std::begin(gSignature));
}

} // namespace Zur::Vorn::Pak
