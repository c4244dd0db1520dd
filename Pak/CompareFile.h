#pragma once

#include "Pak/Difference.h"
#include "Pak/InputFile.h"

#include <cstdint>
#include <optional>
#include <string>

namespace Zur::Vorn::Pak {

// Compares the `size` bytes at `offset` of the archive with the file `name` in the open folder,
// chunk by chunk and never through a link. Reports the difference under `path`; the result
// says whether there was one.
bool CompareFile(InputFile& archive, std::uint64_t offset, std::uint32_t size, int folder, const std::string& name,
                 const std::string& path, const DifferenceSink& report);

} // namespace Zur::Vorn::Pak
