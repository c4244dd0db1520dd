#include "Product/RemoveAside.h"

#include "Fs/Descriptor.h"
#include "Fs/FolderFlags.h"
#include "Fs/LookAt.h"
#include "Fs/OpenAt.h"
#include "Fs/UniqueName.h"

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

namespace Zur::Vorn::Product {

namespace {

// The mark of the folder an item is moved aside into: a folder at such a name without it may be
// anyone's, renamed there by whoever may write the destination's folder.
const std::string gRemoveAsideMark = "zurpak.remove";
// Each unique name is new; running out of them means something keeps taking them.
constexpr int gMaxUniqueAttempts = 100;

// The folder an item is moved aside into is a unique name of this beside it.
std::string AsideStem(const Fs::FolderEntry& destination)
{
    return destination.Name() + ".removed";
}

} // namespace

Fs::MarkedFolder MakeRemoveAside(const Fs::FolderEntry& destination, std::string& name)
{
    Fs::MarkedFolder made;
    for (int attempt = 0; attempt < gMaxUniqueAttempts; ++attempt) {
        name = Fs::UniqueName(AsideStem(destination));
        made = Fs::MakeMarkedFolder(destination.Folder(), name, gRemoveAsideMark);
        if (made.mError != EEXIST)
            break;
    }
    return made;
}

std::vector<ClearedLeftover> ClearRemoveLeftovers(const Fs::FolderEntry& destination)
{
    std::vector<ClearedLeftover> cleared;
    const int folder = destination.Folder();
    for (const std::string& name :
         Fs::UniqueNamesIn(destination.Folder(), AsideStem(destination))) {
        const Fs::Look look = Fs::LookAt(folder, name.c_str());
        if (look.mKind != Fs::Look::Kind::Folder || look.mStatus.st_uid != geteuid())
            continue;
        const Fs::Descriptor leftover(Fs::OpenAt(folder, name.c_str(), Fs::gFolderFlags));
        struct stat opened {};
        if (!leftover || fstat(leftover.Get(), &opened) != 0 ||
            opened.st_dev != look.mStatus.st_dev || opened.st_ino != look.mStatus.st_ino ||
            !Fs::IsMarkedFolder(leftover.Get(), opened, gRemoveAsideMark) ||
            Fs::LockedByAnother(leftover.Get()))
            continue;
        cleared.push_back({name, Fs::RemoveMarkedFolder(folder, name, leftover.Get(), opened)});
    }
    return cleared;
}

} // namespace Zur::Vorn::Product
