#pragma once

#include "Pak/Outcome.h"
#include "Pak/SortedNames.h"

#include <functional>
#include <set>
#include <string>
#include <vector>

namespace Zur::Vorn::Pak {

// One thing wrong with an archive.
struct Finding {
    enum class Kind {
        Fault,        // of the format, as mProblem says
        MakesNothing, // a required archive holds no entry that expansion makes
        // The file itself is one that another user owns or may write (mProblem says which, as
        // Fs::DistrustOfFile words it), which a reader that trusts no such file will not read.
        Untrusted,
    };

    // The chain of nested entries the finding lies in, outermost first; empty for the archive
    // itself.
    std::vector<std::string> mNesting;
    // The record index, or -1 for the header.
    long long mRecord = -1;
    std::string mPath;
    std::string mProblem;
    Kind mKind = Kind::Fault;
};

// Of the entry names of the outermost archive, those that must be nested archives whatever their
// data holds, each holding an entry that expansion makes (a product's bundles, say). The names
// are lent in order, each once, where the check holds them.
using RequiredArchives = std::function<std::set<std::string>(const SortedNames& names)>;

// Reads the whole archive and every nested archive inside it (an entry whose data begins with
// the signature) and lists what would make a reader lose or misread data: a bad signature or
// version, a header or table cut short, empty, duplicate or ".." names, data outside the file,
// and data that overlaps other data or the header and table. Gaps, zero sizes and data out of
// record order are fine; and where `required` is given, a required archive that is not one or
// holds no entry that expansion makes. Before them all, a file another user owns or may write.
std::vector<Finding> CheckArchive(const std::string& path, const RequiredArchives& required = {});
// The same, but a file that cannot be opened at all is no finding about an archive: it fails
// the outcome instead, and `findings` stays empty.
Outcome CheckArchive(const std::string& path, std::vector<Finding>& findings,
                     const RequiredArchives& required = {});

} // namespace Zur::Vorn::Pak
