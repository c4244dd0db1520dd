#include "Fs/Ownership.h"

namespace Zur::Vorn::Fs {

namespace {

bool Trusted(uid_t owner, uid_t user)
{
    return owner == 0 || owner == user;
}

bool GroupOfRoots(gid_t group)
{
#if defined(__APPLE__)
    constexpr gid_t gAdmin = 80;
    return group == 0 || group == gAdmin;
#else
    return group == 0;
#endif
}

} // namespace

Ownership OwnershipOf(const struct stat& status, uid_t user)
{
    if (!Trusted(status.st_uid, user))
        return Ownership::OtherOwner;
    if ((status.st_mode & S_IWOTH) != 0 || ((status.st_mode & S_IWGRP) != 0 && !GroupOfRoots(status.st_gid)))
        return Ownership::OthersMayWrite;
    return Ownership::Safe;
}

LinkTrust TrustOfLink(const struct stat& link, const struct stat& folder, uid_t user)
{
    if (!Trusted(link.st_uid, user))
        return LinkTrust::OtherOwner;
    const Ownership place = OwnershipOf(folder, user);
    if (place == Ownership::Safe)
        return LinkTrust::Follow;
    const bool sticky = (folder.st_mode & S_ISVTX) != 0;
    if (place == Ownership::OthersMayWrite && sticky && link.st_nlink == 1)
        return LinkTrust::Follow;
    return LinkTrust::OthersMayWrite;
}

} // namespace Zur::Vorn::Fs
