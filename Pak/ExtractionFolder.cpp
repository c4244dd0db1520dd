#include "Pak/ExtractionFolder.h"

#include "Fs/TrustedPath.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace Zur::Vorn::Pak {

ExtractionFolder::ExtractionFolder(const std::string& path) : mPath(path)
{
    mFolder = Fs::OpenTrusted(path, O_RDONLY | O_DIRECTORY | O_NONBLOCK, mProblem);
    // Any other failure is met again, and said, when the folder is to be made or opened for the
    // first entry, as for a folder that was never there.
    mRefused = mFolder < 0 && errno == ELOOP;
}

ExtractionFolder::~ExtractionFolder()
{
    if (mFolder >= 0)
        close(mFolder);
}

ExpandReport ExtractionFolder::Expand(const Fs::FileWindow& archive) const
{
    if (mFolder < 0)
        return Pak::Expand(archive, mPath);
    return Pak::Expand(archive, mFolder, ".", mPath);
}

} // namespace Zur::Vorn::Pak
