#pragma once

#include "Pak/Outcome.h"

#include <string>
#include <vector>

namespace Zur::Vorn::Pak {

// One thing wrong with an archive.
struct Finding {
    // The chain of nested entries the finding lies in, outermost first; empty for the archive
    // itself.
    std::vector<std::string> mNesting;
    // The record index, or -1 for the header.
    long long mRecord = -1;
    std::string mPath;
    std::string mProblem;
};

// Reads the whole archive and every nested archive inside it (an entry whose data begins with
// the signature) and lists what would make a reader lose or misread data: a bad signature or
// version, a header or table cut short, empty, duplicate or ".." names, data outside the file,
// and data that overlaps other data or the header and table. Gaps, zero sizes and data out of
// record order are fine.
std::vector<Finding> CheckArchive(const std::string& path);
// The same, but a file that cannot be opened at all is no finding about an archive: it fails
// the outcome instead, and `findings` stays empty.
Outcome CheckArchive(const std::string& path, std::vector<Finding>& findings);

} // namespace Zur::Vorn::Pak
