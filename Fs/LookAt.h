#pragma once

#include <sys/stat.h>

namespace Zur::Vorn::Fs {

// What one look at a name saw there.
struct [[nodiscard]] Look {
    enum class Kind {
        None, // the look failed: mError says why, ENOENT when nothing stands there
        File, // a regular file
        Folder,
        Link,  // a symbolic link, not followed
        Other, // a FIFO, a device or a socket
    };

    Kind mKind = Kind::None;
    int mError = 0;
    struct stat mStatus {};
};

// Looks at `name` inside the open `folder` (or relative to the working folder with AT_FDCWD),
// through a link at the name itself only when `followLink`. A look tells nothing that an open
// may trust: another user may swap the name right after it. Callers that go on to open the name
// pass mStatus to OpenChecked, which makes sure the open meets what the look saw.
Look LookAt(int folder, const char* name, bool followLink = false);

// The same look at what an open descriptor refers to: unlike a look at a name, it tells what
// reading the descriptor reads.
Look LookAtOpened(int file);

} // namespace Zur::Vorn::Fs
