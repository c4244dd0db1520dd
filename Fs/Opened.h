#pragma once

#include "Fs/Descriptor.h"

#include <string>

namespace Zur::Vorn::Fs {

// What an opening in Fs gives back: the descriptor when it opened; else none, with the errno of
// the step that failed and the words that say which step and why, as the tools print them.
// Opening never throws for a file-system failure: this value is the whole answer.
struct Opened {
    Descriptor mFd;
    // 0 when opened.
    int mError = 0;
    // Empty when opened.
    std::string mProblem;

    explicit operator bool() const noexcept { return bool(mFd); }
};

} // namespace Zur::Vorn::Fs
