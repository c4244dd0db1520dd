#pragma once

#include "Pak/Difference.h"
#include "Pak/InputFile.h"

#include <cstdint>
#include <string>

namespace Zur::Vorn::Pak {

struct TreeComparison {
    // Why the archive's tree cannot be known, when it cannot: "not an archive", "cut short at
    // entry ...", or an entry that expansion could not write. Nothing was compared then.
    std::string mDamage;
    std::uint64_t mDifferences = 0;
};

// Compares what expanding the archive that fills `length` bytes from `base` of the file makes
// below `dir` (as Expand makes it: ".." entries skipped, the last of two records of one name
// deciding) with what stands there: every folder, every file's bytes, and whatever stands in
// those folders that the archive does not hold. Links are never followed: a link where the
// archive has a file or folder is a difference, and below a folder that is missing, a link or
// not a folder nothing more is reported. With `dirMayBeLink`, `dir` itself may be a link, as the
// folder given to an extraction may. What is read is what was looked at: the tree is walked from
// the descriptor of `dir`, and a name swapped meanwhile (for a link, a FIFO, another file) cannot
// be read. Reads chunk by chunk and writes nothing; only the entry names are held in memory.
TreeComparison CompareTree(InputFile& archive, std::uint64_t base, std::uint64_t length, const std::string& dir,
                           bool dirMayBeLink, const DifferenceSink& report);

} // namespace Zur::Vorn::Pak
