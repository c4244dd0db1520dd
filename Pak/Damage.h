#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace Zur::Vorn::Pak {

// Why an archive does not expand in full, as a fault of the archive itself: what Expand met, or
// what ExpectedTree foresees from the table alone.
struct Damage {
    enum class Kind {
        None,
        NotAnArchive, // it could not be opened, or it lacks the signature: nothing is made
        CutShort,     // the archive ends inside the record of mEntry, or inside its data
        CannotWrite,  // no expansion can write mEntry, for mProblem
    };

    Kind mKind = Kind::None;
    std::string mEntry;
    std::string mProblem;

    bool IsDamaged() const { return mKind != Kind::None; }
};

// "not an archive", "cut short at entry NAME" or "entry NAME cannot be written: REASON", each
// NAME as `quote` puts it, so that each tool shows names its own way; empty for no damage.
std::string Describe(const Damage& damage,
                     const std::function<std::string(std::string_view)>& quote);

} // namespace Zur::Vorn::Pak
