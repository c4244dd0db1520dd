#pragma once

#include "Pak/Damage.h"
#include "Fs/FileWindow.h"

#include <string>
#include <sys/types.h>
#include <vector>

namespace Zur::Vorn::Pak {

// What an expansion came to.
struct [[nodiscard]] ExpandReport {
    // NotAnArchive: the archive could not be opened or lacks the signature, and nothing was
    // created. CutShort: a record or an entry's data ran past the end of the archive, and the
    // expansion ended there.
    Damage mDamage;
    // Entries skipped because a path component is "..".
    std::vector<std::string> mSkipped;
    // Entries that could not be written in full, with the problem.
    struct Unwritten {
        std::string mPath;
        std::string mProblem;
    };
    std::vector<Unwritten> mUnwritten;

    // Files taken from the earlier tree rather than written (ExpandOptions::mEarlier).
    std::size_t mReused = 0;

    // The folder expanded into, or the earlier tree, could not be opened or made, and the
    // expansion ended there: the folder as the walk was given it (Fs::FolderWalk::Destination),
    // the errno, and why as Fs::WalkProblem says it. mError is 0 when it was opened, or never
    // needed (no entry went into it).
    struct Unreached {
        std::string mPath;
        int mError = 0;
        std::string mProblem;
    };
    Unreached mUnreached;

    // Every entry was written in full.
    bool Complete() const
    {
        return !mDamage.IsDamaged() && mUnwritten.empty() && mUnreached.mError == 0;
    }
};

// Expands every entry of the archive at pakPath into a file below destDir, creating the
// directories on the way. Nothing is ever written outside destDir: a link or a file standing
// where a folder of an entry's path must be makes that entry unwritten, and whatever stands at
// an entry's own name, a link included, is replaced by a new file rather than written through.
// An entry that is not written in full leaves no file. The archive and destDir are reached by the
// trusted walk (Fs/TrustedPath.h), destDir and its missing ancestors made by it; when destDir
// itself cannot be made or opened, the report says so in mUnreached.
ExpandReport Expand(const std::string& pakPath, const std::string& destDir);
// The same for the archive that fills the window.
ExpandReport Expand(const Fs::FileWindow& archive, const std::string& destDir);

// How an expansion into an open folder goes about its files.
struct ExpandOptions {
    // Each file is on disk before it is closed (see Fs/Durability.h), and one that cannot be
    // flushed is unwritten.
    bool mFlushEachFile = false;
    // An earlier tree of the same kind, open, or -1: a file that stands there at the entry's
    // path holding exactly the entry's bytes, and that nobody else could have made or changed,
    // is taken from it (cloned or linked, Fs/ReuseFile.h) instead of written again. Such a file
    // carries nothing of the earlier one's but its bytes and, when linked, its inode and times.
    int mEarlier = -1;
    // The mode a new file gets here (0644 less the umask), which a file taken must have.
    mode_t mNewFileMode = 0644;
    // With mExactModes, each folder the expansion makes is given exactly mNewFolderMode and no
    // access-list entry (Fs/ExactMode.h) before anything is made in it, and so is each file it
    // writes in a folder it did not make, with mNewFileMode: expanded into a folder another user
    // owns, they would otherwise inherit its default list, which may grant that user write. A
    // folder it made hands on no list, and the umask gives a file made there its mode, as it
    // gives mNewFileMode.
    bool mExactModes = false;
    mode_t mNewFolderMode = 0755;
};

// The same for the archive that fills the window, expanded into the folder `name` inside the
// open folder `parent`, which is reached without following a link; `path` is that folder's
// path, whose length bounds the names below it.
ExpandReport Expand(const Fs::FileWindow& archive, int parent, const std::string& name,
                    const std::string& path, const ExpandOptions& options = {});

} // namespace Zur::Vorn::Pak
