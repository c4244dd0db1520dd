/*
 * Words a Damage by its kind, passing the entry's name through `quote` but mProblem unchanged.
 */
#include "Pak/Damage.h"

namespace Zur::Vorn::Pak {

std::string Describe(const Damage& damage,
                     const std::function<std::string(std::string_view)>& quote)
{
    switch (damage.mKind) {
    case Damage::Kind::None:
        return "";
    case Damage::Kind::NotAnArchive:
        return "not an archive";
    case Damage::Kind::CutShort:
        return "cut short at entry " + quote(damage.mEntry);
    case Damage::Kind::CannotWrite:
        return "entry " + quote(damage.mEntry) + " cannot be written: " + damage.mProblem;
    }
    // Reached only by a value outside the enumerators; without a default, compilers can warn of an
    // unhandled kind.
    return "";
}

} // namespace Zur::Vorn::Pak
