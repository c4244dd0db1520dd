#pragma once

#include "Fs/Descriptor.h"

#include <cstddef>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace Zur::Vorn::Fs {

// Why a walk could not open a folder.
struct WalkProblem {
    // The destination itself could not be opened or made, so that nothing below it can be.
    bool mAtDestination = false;
    // The errno of the step that failed.
    int mError = 0;
    // Below the destination, the path up to the folder that failed and why ("a/b: is a symbolic
    // link"). At the destination, why alone: the trusted walk's words for a destination named by
    // a path (a link it would not follow among them), the system's for one inside a parent.
    std::string mProblem;
};

// Opens the folders below a destination folder, creating those that are missing (0755 less the
// umask), without ever following a link below it: each step is opened from the folder before it,
// and a link or a file in the way ends the walk. The destination folder, named by a path of the
// caller's, is opened, and made with its missing ancestors, by the trusted walk (Fs/TrustedPath.h),
// which follows a link on the way or at its name only as the link rule allows. The folders from the
// destination down to the one opened last stay open, so a change of folder opens only the names
// that differ from the last path: a tree costs one opening per folder, however deep. Only the
// deepest gHeldFolders of them are kept, so a deep tree holds few descriptors; going up beyond
// those climbs by "..", each folder reached checked by device and inode against the one that was
// let go, so a deep tree costs at most two openings per folder in any order of its entries. Where
// a folder on the way up is no longer the one let go (moved meanwhile), the walk goes down again
// from the destination.
class FolderWalk {
public:
    // Enough for the depth of an ordinary tree, and few enough that several walks at once stay far
    // from a process's limit of descriptors.
    static constexpr std::size_t gHeldFolders = 16;

    // With `create` false, the walk only reads: a missing folder is a failure like any other.
    explicit FolderWalk(std::string destDir, bool create = true);
    // The destination is the folder `name` inside the open folder `parent`, reached without
    // following a link; `parent` stays the caller's and must stay open as long as the walk.
    FolderWalk(int parent, std::string name, bool create = true);

    // Each folder the walk makes below the destination, and the destination when it makes it
    // inside its parent, is given exactly `mode` and no access-list entry (Fs/ExactMode.h) before
    // the walk goes on: what is made in a folder another user owns inherits that folder's default
    // list, and so would everything made below it. A failure to do so is a failure to open.
    void GiveMadeFoldersExactly(mode_t mode) { mExactMode = mode; }

    // The descriptor of the folder that the "/"-separated path names below the destination
    // (empty components and a leading or trailing "/" are ignored); it stays the walk's. On
    // failure -1, with `problem` saying which step failed and why. The destination folder is
    // opened at the first call that succeeds in opening it, and created, with its missing
    // ancestors, when it is missing and the walk creates.
    int Open(const std::string& folders, WalkProblem& problem);

    // The folder the last Open that succeeded handed out was made by the walk and given its exact
    // mode, so that it hands on no access list to what is made in it.
    bool MadeExactly() const { return mLevels.empty() ? mRootExact : mLevels.back().mExact; }

    // The destination as the walk was given it: its path ("." for an empty one), or its name
    // inside the parent.
    const std::string& Destination() const { return mDestDir; }

private:
    // One folder of the path opened last: its name, its descriptor while it is held (none once it
    // is not, its device and inode kept to know it again), whether the walk made it, and whether
    // it gave it its exact mode.
    struct Level {
        std::string mName;
        Descriptor mFd;
        bool mMade = false;
        bool mExact = false;
        dev_t mDevice = 0;
        ino_t mInode = 0;
    };

    int Root(WalkProblem& problem);
    // Leaves the levels below the first `kept`, the deepest of those kept held again.
    void ClimbTo(std::size_t kept);
    // Lets go of the descriptor of the level, keeping what knows it again; false when it cannot.
    static bool LetGo(Level& level);

    int mParent = -1;
    std::string mDestDir;
    bool mCreate;
    std::optional<mode_t> mExactMode;
    Descriptor mRoot;
    bool mRootMade = false;
    bool mRootExact = false;
    // The folders below the destination down to the one opened last (or, after a failure, the
    // last that opened); only the deepest gHeldFolders of them hold a descriptor.
    std::vector<Level> mLevels;
    // The path given to the last Open that succeeded; empty with mLastOpened false otherwise.
    std::string mLastFolders;
    bool mLastOpened = false;
};

} // namespace Zur::Vorn::Fs
