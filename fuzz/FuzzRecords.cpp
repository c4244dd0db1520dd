// The table reader over arbitrary bytes: a header, then records until the table ends.
#include "Pak/FileInfo.h"
#include "Pak/TableReader.h"

#include <sstream>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::istringstream stream(std::string(reinterpret_cast<const char*>(data), size));
    Zur::Vorn::Pak::TableReader reader(stream);
    std::uint64_t position = Zur::Vorn::Pak::Header::GetSize();
    for (Zur::Vorn::Pak::FileInfo record; reader.Next(record);) {
        position += record.GetSize();
        if (record.mPath.empty() || reader.Position() != position)
            __builtin_trap();
    }
    if (reader.IsArchive() && reader.GetEnd() == Zur::Vorn::Pak::TableReader::End::Reading)
        __builtin_trap();
    return 0;
}
