#pragma once

#include "Fs/Descriptor.h"

#include <string>
#include <sys/stat.h>

namespace Zur::Vorn::Fs {

// What an opening is to open at a name, which it checks of what it opened before it answers.
enum class Wanted {
    File,   // a regular file; anything else is refused: "is not a regular file" (EINVAL)
    Folder, // a folder; anything else is refused: "is not a folder" (ENOTDIR)
    Any,    // whatever stands there, for a caller that goes by its kind (Opened::mStatus)
};

// What an opening in Fs gives back: the descriptor when it opened; else none, with the errno of
// the step that failed and the words that say which step and why, as the tools print them.
// Opening never throws for a file-system failure: this value is the whole answer.
struct [[nodiscard]] Opened {
    Descriptor mFd;
    // 0 when opened.
    int mError = 0;
    // Empty when opened.
    std::string mProblem = std::string();
    // What was opened, as fstat says it: kept too when the opening refused it once it was open
    // (for what it is, say), so that a caller may say in its own words what stood there. All
    // zero when nothing was opened.
    struct stat mStatus {};

    explicit operator bool() const noexcept { return bool(mFd); }
};

} // namespace Zur::Vorn::Fs
