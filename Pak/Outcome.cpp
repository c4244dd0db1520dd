/*
 * Puts a failed outcome into words, its path before its problem.
 */
#include "Pak/Outcome.h"

namespace Zur::Vorn::Pak {

std::string Describe(const Outcome& outcome)
{
    return outcome.Succeeded() ? std::string() : outcome.mPath + ": " + outcome.mProblem;
}

} // namespace Zur::Vorn::Pak
