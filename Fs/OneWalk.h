#pragma once

#include "Fs/Opened.h"

#include <string>

namespace Zur::Vorn::Fs {

// A folder, and a path beside it or inside it, opened as by one walk.
struct [[nodiscard]] OneWalk {
    Opened mFolder;
    Opened mPath;
};

// Opens the folder `folder` and `path` (as `pathWanted`) by the trusted walk (Fs/TrustedPath.h),
// walking the names their paths begin with in common once: each is then walked on from the folder
// those names lead to, and the folder may be that one itself. So what another user renames or
// swaps along the shared way cannot make the two lead to places that no single walk finds: a
// file is read from one folder and something made beside it in another. The last name of `path`
// is always its own step, opened as `pathWanted`. Paths that begin with no name in common are
// walked each on its own. A failure on the shared way is the answer for both.
OneWalk OpenByOneWalk(const std::string& folder, const std::string& path, Wanted pathWanted);

} // namespace Zur::Vorn::Fs
