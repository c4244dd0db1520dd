#pragma once

#include "Fs/Opened.h"

#include <cerrno>
#include <string>
#include <utility>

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
    // The entry `name` of a folder the caller has opened already (or failed to: `folder` then
    // says why), as the path `folderPath`.
    FolderEntry(Opened folder, std::string folderPath, std::string name)
        : mFolderPath(std::move(folderPath)), mName(std::move(name)), mFolder(std::move(folder))
    {
    }
    // Opens the folder of `path` by the trusted walk, in place of the one held; whether it
    // opened, which Problem and Error say more of when it did not.
    bool Open(const std::string& path);

    // The folder's descriptor, or -1 when it could not be opened.
    int Folder() const { return mFolder.mFd.Get(); }
    const std::string& Name() const { return mName; }
    const std::string& FolderPath() const { return mFolderPath; }
    // Why the folder could not be opened, and the errno that goes with it, as OpenTrusted says
    // them: ENOENT for a folder that is missing, ELOOP for a link on the way that is not
    // followed. Empty and 0 when it opened; "not opened" and EBADF before any Open.
    const std::string& Problem() const { return mFolder.mProblem; }
    int Error() const { return mFolder.mError; }

private:
    std::string mFolderPath;
    std::string mName;
    Opened mFolder{Descriptor(), EBADF, "not opened"};
};

} // namespace Zur::Vorn::Fs
