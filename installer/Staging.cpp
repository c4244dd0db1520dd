#include "installer/Staging.h"

#include "installer/Diagnostics.h"

#include "Fs/Descriptor.h"
#include "Fs/Durability.h"
#include "Fs/ErrorText.h"
#include "Fs/FolderFlags.h"
#include "Fs/ListFolder.h"
#include "Fs/LookAt.h"
#include "Fs/MarkedFolder.h"
#include "Fs/OpenAt.h"
#include "Fs/PathNames.h"
#include "Fs/RemoveTree.h"
#include "Fs/UniqueName.h"

#include <cerrno>
#include <fcntl.h>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace Zur::Vorn::Installer {

namespace {

using Fs::Descriptor;
using Fs::gFolderFlags;

// Each unique name is new; running out of them means something keeps taking them.
constexpr int gMaxUniqueAttempts = 100;

[[noreturn]] void Fail(int error)
{
    throw std::runtime_error(Fs::ErrorText(error));
}

bool SameFolder(int parent, const std::string& name, const struct stat& folder)
{
    struct stat status {};
    return fstatat(parent, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0 &&
           status.st_dev == folder.st_dev && status.st_ino == folder.st_ino;
}

// The mark every staging folder gets once it is made and checked: a folder at a staging name
// without it may be anyone's, renamed there by whoever may write the folder it stands in.
const std::string gStagingMark = "zurinstall.staging";

} // namespace

StagingFolder::StagingFolder(const std::string& stagingDir, const Keep& keep)
    : StagingFolder(Fs::FolderEntry(Fs::WithoutFinalSlash(stagingDir)), stagingDir, keep)
{
}

StagingFolder::StagingFolder(Fs::FolderEntry parent, const std::string& stagingDir,
                             const Keep& keep)
    : mParent(std::move(parent)), mFixedPath(Fs::WithoutFinalSlash(stagingDir))
{
    if (mParent.Folder() < 0)
        throw std::runtime_error(mParent.Problem());
    const std::string& fixed = mParent.Name();
    ResetLeftover(fixed, keep);
    // A run killed while it worked under a unique name left that folder too.
    for (const std::string& name : Fs::UniqueNamesIn(mParent.Folder(), fixed))
        ResetLeftover(name, keep);
    if (Create(fixed))
        return;
    for (int attempt = 0; attempt < gMaxUniqueAttempts; ++attempt)
        if (Create(Fs::UniqueName(fixed)))
            return;
    throw std::runtime_error("something else keeps appearing at every name beside it");
}

// Only a folder a run of this user's made is an earlier run's; anything else is left as it is.
void StagingFolder::ResetLeftover(const std::string& name, const Keep& keep)
{
    const int parent = mParent.Folder();
    const Fs::Look look = Fs::LookAt(parent, name.c_str());
    const struct stat& status = look.mStatus;
    if (look.mKind != Fs::Look::Kind::Folder || status.st_uid != geteuid())
        return;
    const Descriptor leftover(Fs::OpenAt(parent, name.c_str(), gFolderFlags));
    struct stat opened {};
    if (!leftover || fstat(leftover.Get(), &opened) != 0 || opened.st_dev != status.st_dev ||
        opened.st_ino != status.st_ino)
        return;
    const std::string leftoverDir = PathOf(name) + "/";
    if (!Fs::IsMarkedFolder(leftover.Get(), opened, gStagingMark)) {
        Diagnose("earlier folder left as it is", leftoverDir,
                 "not a staging folder this tool made; staging beside it");
        return;
    }
    // A folder another run of this user's is working in is locked: it is not a leftover.
    if (Fs::LockedByAnother(leftover.Get()))
        return;
    // What cannot be listed in full is left as it is, for a later run.
    std::vector<std::string> entries;
    int error = Fs::ListFolder(leftover.Get(), [&](const char* entry, Fs::ListedType) {
        entries.emplace_back(entry);
        return 0;
    });
    if (error)
        entries.clear();
    bool kept = false;
    for (const std::string& entry : entries) {
        if (keep(leftover.Get(), leftoverDir, entry))
            kept = true;
        else if (const int failed = Fs::RemoveTreeAt(leftover.Get(), entry))
            error = error ? error : failed;
    }
    if (!kept && !error && SameFolder(parent, name, opened) &&
        unlinkat(parent, name.c_str(), AT_REMOVEDIR) != 0)
        error = errno;
    if (error)
        Diagnose("cannot reset an earlier staging folder", leftoverDir, Fs::ErrorText(error));
}

// Makes the folder exclusively; false when something already stands at the name, or when what
// was made is no longer there to be opened as this user's own.
bool StagingFolder::Create(const std::string& name)
{
    Fs::MarkedFolder made = Fs::MakeMarkedFolder(mParent.Folder(), name, gStagingMark);
    if (made.mError == EEXIST)
        return false;
    if (!made.mStep.empty())
        throw std::runtime_error(made.mStep + ": " + Fs::ErrorText(made.mError));
    if (made.mError)
        Fail(made.mError);
    mFolder = std::move(made.mFd);
    mDevice = made.mStatus.st_dev;
    mInode = made.mStatus.st_ino;
    mName = name;
    mDir = PathOf(name) + "/";
    return true;
}

// A unique name stands where the fixed one would.
std::string StagingFolder::PathOf(const std::string& name) const
{
    return mFixedPath.substr(0, mFixedPath.size() - mParent.Name().size()) + name;
}

int StagingFolder::Remove(unsigned threads)
{
    if (const int error = Fs::RemoveContents(mFolder.Get(), threads))
        return error;
    struct stat status {};
    status.st_dev = mDevice;
    status.st_ino = mInode;
    // Moved away by someone else, it is an empty folder wherever it now stands.
    if (!SameFolder(mParent.Folder(), mName, status))
        return 0;
    if (unlinkat(mParent.Folder(), mName.c_str(), AT_REMOVEDIR) != 0)
        return errno == ENOENT ? 0 : errno;
    // Until its folder is on disk too, a power loss can bring the folder back, with the earlier
    // items it held: the next run would clear it, but the installed product is not as it was
    // left. The items are in place whatever this says, so it is said and changes no code.
    if (const int error = Fs::FlushToDisk(mParent.Folder()))
        Diagnose("cannot flush the folder", mParent.FolderPath(), Fs::ErrorText(error));
    return 0;
}

} // namespace Zur::Vorn::Installer
