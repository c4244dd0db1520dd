#pragma once

#include "Fs/Descriptor.h"

#include <string>
#include <sys/stat.h>

namespace Zur::Vorn::Fs {

// A folder a run makes for itself, often in a folder that other users can write, and knows
// again after a kill: made exclusively with mode 0700, checked through its descriptor, locked
// for as long as the run holds it, stripped of any access list it inherited and marked
// (Fs/Mark.h). Whoever may write the folder it stands in may rename anything to its name, so a
// folder at such a name is taken for a run's only when IsMarkedFolder says so.
struct [[nodiscard]] MarkedFolder {
    // The folder, open and locked, when it was made.
    Descriptor mFd;
    struct stat mStatus {};
    // 0 when it was made; EEXIST when something stands at the name, or what was made is no
    // longer there as this user's own empty folder; otherwise the errno of the step named.
    int mError = 0;
    // "cannot make the folder private" when its access list could not be removed; empty for
    // the making itself.
    std::string mStep;
};

// Makes `name` in the open `parent` so, with the mark `mark`.
MarkedFolder MakeMarkedFolder(int parent, const std::string& name, const std::string& mark);

// Whether the open folder (`status` its status) is one a run of this user's made with the mark
// `mark`: a folder of this user's, private to it and without an access list, so that nobody
// else could have put the mark or anything inside.
bool IsMarkedFolder(int folder, const struct stat& status, const std::string& mark);

// Whether another run holds the lock of the open folder. Only EWOULDBLOCK says so: a file
// system without locks lets the run go on as if it held it, for it cannot tell either way.
bool LockedByAnother(int folder);

// Empties the open marked folder `folder` (`status` its status), which stands at `name` in the
// open `parent`, and removes that name if it still names this folder: whatever was renamed to the
// name since is left. Returns 0 or the errno.
[[nodiscard]] int RemoveMarkedFolder(int parent, const std::string& name, int folder,
                                     const struct stat& status);

// Whether the open folder holds no name: 0 for yes, EEXIST for no, or the listing's errno.
[[nodiscard]] int EmptyFolder(int folder);

} // namespace Zur::Vorn::Fs
