#include "Pak/ArchiveSource.h"

#include "Fs/ErrorText.h"
#include "Fs/Ownership.h"
#include "Fs/TrustedPath.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Zur::Vorn::Pak {

ArchiveSource::ArchiveSource(const std::string& path)
{
    // Without O_NONBLOCK, opening a pipe that nobody writes would wait for a writer.
    Fs::Opened opened = Fs::OpenTrusted(path, O_RDONLY | O_NONBLOCK, Fs::gKernelLinks);
    mFd = std::move(opened.mFd);
    mProblem = std::move(opened.mProblem);
    struct stat& status = mStatus;
    if (!mFd)
        return;
    if (fstat(mFd.Get(), &status) != 0)
        mProblem = Fs::ErrorText(errno);
    else if (S_ISDIR(status.st_mode))
        mProblem = Fs::ErrorText(EISDIR);
    else if (S_ISFIFO(status.st_mode))
        mProblem = "is a pipe, which cannot be read at random offsets as an archive must be";
    else if (!S_ISREG(status.st_mode))
        mProblem = "is not a regular file";
    else
        mSize = std::uint64_t(status.st_size);
    if (!mProblem.empty())
        mFd.Reset();
}

const char* ArchiveSource::Distrust() const
{
    return mFd ? Fs::DistrustOfFile(mFd.Get(), mStatus, geteuid()) : nullptr;
}

} // namespace Zur::Vorn::Pak
