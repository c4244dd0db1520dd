#pragma once

#include "Pak/Expand.h"

#include "Fs/Descriptor.h"

#include <string>

namespace Zur::Vorn::Pak {

// The folder that an extraction writes into, as its caller names it, reached by the trusted walk
// (Fs/TrustedPath.h) so that another user can neither lead it elsewhere by a link of theirs, on
// the way or at its name, nor turn it into one between the look and the writing: the folder
// opened once is the one expanded into. A folder that is missing is made, in the folder before it
// that the walk opened, only when the first entry is to go in it; a missing folder on the way to
// it is never made.
class ExtractionFolder {
public:
    explicit ExtractionFolder(const std::string& path);

    // A link that the walk does not follow stands on the way or at the name: nothing is to be
    // expanded, and Problem() says which link and why.
    bool IsRefused() const { return mRefused; }
    // The folder is missing, and so is the folder it would be made in, or that cannot be opened:
    // nothing is to be expanded, and Problem() says why, as the system does.
    bool IsUnmakeable() const { return mUnmakeable; }
    const std::string& Problem() const { return mProblem; }
    // The folder was missing when looked at: the expansion makes it.
    bool IsMissing() const { return mMissing; }

    // Expands the archive that fills the window into the folder as Expand does, the folder
    // created when it is missing; when it cannot be opened or made, the report's mUnreached says
    // so, naming the folder by its path (by "." when it was opened here, and then failed to open
    // from itself). Not for a folder refused or unmakeable.
    ExpandReport Expand(const Fs::FileWindow& archive, const ExpandOptions& options = {}) const;

private:
    std::string mPath;
    // The folder, opened by the walk; none when it could not be, and it is then opened, or made,
    // in the folder before it when the first entry is written.
    Fs::Descriptor mFolder;
    // The folder before it, opened by the walk without making anything, and its last name.
    Fs::Descriptor mParent;
    std::string mName;
    bool mRefused = false;
    bool mUnmakeable = false;
    bool mMissing = false;
    std::string mProblem;
};

} // namespace Zur::Vorn::Pak
