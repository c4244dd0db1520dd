#pragma once

#include "Pak/Expand.h"

#include <string>

namespace Zur::Vorn::Pak {

// The folder that an extraction writes into, as its caller names it, reached by the trusted walk
// (Fs/TrustedPath.h) so that another user can neither lead it elsewhere by a link of theirs, on
// the way or at its name, nor turn it into one between the look and the writing: the folder
// opened once is the one expanded into. A folder that is missing is made, with its missing
// ancestors, by the same walk, and only when the first entry is to go in it.
class ExtractionFolder {
public:
    explicit ExtractionFolder(const std::string& path);
    ~ExtractionFolder();
    ExtractionFolder(const ExtractionFolder&) = delete;
    ExtractionFolder& operator=(const ExtractionFolder&) = delete;

    // A link that the walk does not follow stands on the way or at the name: nothing is to be
    // expanded, and Problem() says which link and why.
    bool IsRefused() const { return mRefused; }
    const std::string& Problem() const { return mProblem; }

    // Expands the archive that fills the window into the folder as Expand does, the folder
    // created when it is missing; an error opening or creating it throws Fs::FolderError, a
    // boost::filesystem_error, naming the path.
    ExpandReport Expand(const Fs::FileWindow& archive) const;

private:
    std::string mPath;
    // The folder, opened by the walk; -1 when it could not be, and the path is then walked again
    // (making what is missing) when the first entry is written.
    int mFolder = -1;
    bool mRefused = false;
    std::string mProblem;
};

} // namespace Zur::Vorn::Pak
