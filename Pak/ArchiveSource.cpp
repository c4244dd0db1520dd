#include "Pak/ArchiveSource.h"

#include "Fs/ErrorText.h"
#include "Fs/Ownership.h"
#include "Fs/TrustedPath.h"

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

namespace Zur::Vorn::Pak {

ArchiveSource::ArchiveSource(const std::string& path)
{
    Fs::Opened opened = Fs::OpenTrusted(path, Fs::Wanted::File, Fs::gKernelLinks);
    mFd = std::move(opened.mFd);
    mProblem = std::move(opened.mProblem);
    mStatus = opened.mStatus;
    // What stood there instead of a file, in the words that say why it cannot be an archive.
    if (S_ISDIR(mStatus.st_mode))
        mProblem = Fs::ErrorText(EISDIR);
    else if (S_ISFIFO(mStatus.st_mode))
        mProblem = "is a pipe, which cannot be read at random offsets as an archive must be";
    if (mFd)
        mSize = std::uint64_t(mStatus.st_size);
}

const char* ArchiveSource::Distrust() const
{
    return mFd ? Fs::DistrustOfFile(mFd.Get(), mStatus, geteuid()) : nullptr;
}

} // namespace Zur::Vorn::Pak
