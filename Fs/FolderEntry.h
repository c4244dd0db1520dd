#pragma once

#include "Fs/Descriptor.h"

#include <cerrno>
#include <string>

namespace Zur::Vorn::Fs {

// A name inside an open folder: the destinations, the log and the staging folder are reached
// this way, so that every step after the folder is opened acts on that folder, whatever is
// renamed or swapped along the path meanwhile. The folder part of the path may pass through
// links of this user's or root's, never another user's; the name itself is never followed.
class FolderEntry {
public:
    FolderEntry() = default;
    // Opens the folder that holds the last component of path ("." for a bare name).
    explicit FolderEntry(const std::string& path) { Open(path); }
    bool Open(const std::string& path);

    // The folder's descriptor, or -1 when it could not be opened.
    int Folder() const { return mFolder.Get(); }
    const std::string& Name() const { return mName; }
    const std::string& FolderPath() const { return mFolderPath; }
    // Why the folder could not be opened, and the errno that OpenTrusted left: ENOENT for a
    // folder that is missing, ELOOP for a link on the way that is not followed.
    const std::string& Problem() const { return mProblem; }
    int Error() const { return mError; }

private:
    std::string mFolderPath;
    std::string mName;
    Descriptor mFolder;
    std::string mProblem = "not opened";
    int mError = EBADF;
};

} // namespace Zur::Vorn::Fs
