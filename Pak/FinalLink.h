#pragma once

#include <string>
#include <sys/types.h>

namespace Zur::Vorn::Pak {

// What stands at the last name of a path, when it is a symbolic link: whose the link is, whose
// the folder it stands in is, and whether the caller may follow it. A link may be followed when
// it belongs to the caller (the effective user) or to the owner of its folder, the rule the Linux
// kernel keeps for links in shared folders where it is enabled: in a folder that others may
// write, a link of another user's may lead anywhere that user chose.
struct FinalLink {
    bool mIsLink = false;
    uid_t mOwner = 0;
    // uid_t(-1) when the folder could not be looked at.
    uid_t mFolderOwner = 0;
    bool mMayFollow = true;
};

// Final "/" and "/." count as the name before them, which the system resolves through them.
// A path whose last name is not a link, or cannot be looked at, reports no link.
FinalLink LookAtFinalLink(const std::string& path);

} // namespace Zur::Vorn::Pak
