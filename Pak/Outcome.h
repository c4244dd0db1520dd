#pragma once

#include <string>

namespace Zur::Vorn::Pak {

// What an operation that either succeeds or meets one problem came to: the kind of problem, the
// path it concerns and, in words, the problem. The tools decide on the kind; Describe() is how
// they show it.
struct [[nodiscard]] Outcome {
    enum class Kind {
        Done,
        Missing,     // what was asked for is not there
        CannotRead,  // an input could not be opened or read in full
        CannotWrite, // an output could not be made or written
        Refused,     // the input breaks a rule of the format
    };

    Kind mKind = Kind::Done;
    std::string mPath;
    std::string mProblem;

    static Outcome Failure(Kind kind, const std::string& path, const std::string& problem)
    {
        return {kind, path, problem};
    }
    bool Succeeded() const { return mKind == Kind::Done; }
};

// "<path>: <problem>"; empty for an outcome that succeeded.
std::string Describe(const Outcome& outcome);

} // namespace Zur::Vorn::Pak
