#pragma once

#include "Fs/Descriptor.h"
#include "Fs/FileWindow.h"

#include <cstdint>
#include <string>
#include <sys/stat.h>

namespace Zur::Vorn::Pak {

// An archive named by a path of the caller's, open for reading at any offset. The readers of the
// format seek, so what cannot be read that way is refused with the reason rather than misread: a
// folder, a pipe, a device. The path is opened by the trusted walk (Fs/TrustedPath.h): it may
// pass through links, or be one, only where the link rule lets the walk follow them.
class ArchiveSource {
public:
    explicit ArchiveSource(const std::string& path);

    bool IsOpen() const { return bool(mFd); }
    // Why it cannot be read ("No such file or directory", "Is a directory", "is a pipe: ...", or
    // the walk's words for a link it would not follow); empty when it is open.
    const std::string& Problem() const { return mProblem; }
    // The whole file, as it was long when opened.
    Fs::FileWindow Window() const { return {mFd.Get(), 0, mSize}; }
    std::uint64_t Size() const { return mSize; }
    // Why a reader that trusts only files nobody but root and its own user may change would not
    // read this one (Fs::DistrustOfFile, for the user running), or nullptr when it would or the
    // file is not open.
    const char* Distrust() const;

private:
    Fs::Descriptor mFd;
    std::uint64_t mSize = 0;
    struct stat mStatus {};
    std::string mProblem;
};

} // namespace Zur::Vorn::Pak
