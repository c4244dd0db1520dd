#pragma once

#include <string>

namespace Zur::Vorn::Pak {

// The result of an operation that either succeeds or meets one problem, described as
// "<path>: <reason>" for the tool to show.
struct Outcome {
    std::string mProblem;

    static Outcome Failure(const std::string& path, const std::string& reason) { return {path + ": " + reason}; }
    bool Succeeded() const { return mProblem.empty(); }
};

} // namespace Zur::Vorn::Pak
