#pragma once

#include "Pak/Expand.h"

#include <string>
#include <sys/types.h>

namespace Zur::Vorn::Pak {

// The folder that an extraction writes into, as its caller names it, reached so that another user
// cannot turn it into a link between the look and the writing: the folder it stands in is opened
// by its path, which is the caller's, and the last name is looked at and expanded into from there.
// A link at that name is followed only when it belongs to the caller (the effective user) or to
// the owner of the folder it stands in, the rule the Linux kernel keeps, where it is enabled, for
// links in folders that others may write: another user's link may lead anywhere that user chose.
// A final "/" or "/." counts as the name before it, which the system resolves through it.
class ExtractionFolder {
public:
    explicit ExtractionFolder(const std::string& path);
    ~ExtractionFolder();
    ExtractionFolder(const ExtractionFolder&) = delete;
    ExtractionFolder& operator=(const ExtractionFolder&) = delete;

    // A link that may not be followed stands at the last name: nothing is to be expanded.
    bool IsRefused() const { return mRefused; }
    uid_t LinkOwner() const { return mLinkOwner; }
    // uid_t(-1) when the folder could not be looked at.
    uid_t FolderOwner() const { return mFolderOwner; }

    // Expands the archive that fills the window into the folder as Expand does, the folder
    // created when it is missing; an error opening or creating it throws
    // boost::filesystem_error naming the path.
    ExpandReport Expand(const Fs::FileWindow& archive) const;

private:
    std::string mPath;
    // The folder the last name stands in, or the folder a followed link leads to (with the name
    // "."); -1 when neither could be opened, and the path is then expanded into as it stands.
    int mFolder = -1;
    std::string mName;
    bool mRefused = false;
    uid_t mLinkOwner = 0;
    uid_t mFolderOwner = 0;
};

} // namespace Zur::Vorn::Pak
