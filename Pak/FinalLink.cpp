/*
 * Tells whether a path's last name is a symbolic link, and lets it be followed only if the
 * effective user or its folder's owner owns it.
 */
#include "Pak/FinalLink.h"

#include <sys/stat.h>
#include <unistd.h>

namespace Zur::Vorn::Pak {

FinalLink LookAtFinalLink(const std::string& path)
{
    // lstat would follow the link if a "/" or "/." came after it, so these go first: "a/./"
    // becomes "a/.", then "a".
    std::string name = path;
    for (bool trimmed = true; trimmed;) {
        trimmed = false;
        if (name.size() > 1 && name.back() == '/') {
            name.pop_back();
            trimmed = true;
        } else if (name.size() > 2 && name.compare(name.size() - 2, 2, "/.") == 0) {
            name.resize(name.size() - 2);
            trimmed = true;
        }
    }
    FinalLink link;
    struct stat status {};
    if (lstat(name.c_str(), &status) != 0 || !S_ISLNK(status.st_mode))
        return link;
    link.mIsLink = true;
    link.mOwner = status.st_uid;
    const std::string::size_type slash = name.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : name.substr(0, slash);
    // An owner of -1 stands for a folder that stat fails on.
    link.mFolderOwner = stat(folder.c_str(), &status) == 0 ? status.st_uid : uid_t(-1);
    link.mMayFollow = link.mOwner == geteuid() || link.mOwner == link.mFolderOwner;
    return link;
}

} // namespace Zur::Vorn::Pak
