#include "installer/Staging.h"

#include "installer/Diagnostics.h"

#include "Fs/Descriptor.h"
#include "Fs/ErrorText.h"
#include "Fs/FolderFlags.h"
#include "Fs/ListFolder.h"
#include "Fs/LookAt.h"
#include "Fs/PathNames.h"
#include "Fs/RemoveTree.h"
#include "Fs/UniqueName.h"

#include <cerrno>
#include <fcntl.h>
#include <stdexcept>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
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

// The names in the open folder: 0, or the errno of a listing that failed, which leaves `names`
// incomplete.
int Names(int folder, std::vector<std::string>& names)
{
    return Fs::ListFolder(folder, [&](const char* name, Fs::ListedType) {
        names.emplace_back(name);
        return 0;
    });
}

} // namespace

StagingFolder::StagingFolder(const std::string& stagingDir, const Keep& keep)
    : mParent(Fs::WithoutFinalSlash(stagingDir)), mFixedPath(Fs::WithoutFinalSlash(stagingDir))
{
    if (mParent.Folder() < 0)
        throw std::runtime_error(mParent.Problem());
    const std::string& fixed = mParent.Name();
    ResetLeftover(fixed, keep);
    // A run killed while it worked under a unique name left that folder too. When the folder
    // cannot be listed in full, none of them is reset: they are left for a later run.
    std::vector<std::string> besides;
    if (Names(mParent.Folder(), besides) != 0)
        besides.clear();
    for (const std::string& name : besides)
        if (Fs::IsUniqueNameOf(fixed, name))
            ResetLeftover(name, keep);
    if (Create(fixed))
        return;
    for (int attempt = 0; attempt < gMaxUniqueAttempts; ++attempt)
        if (Create(Fs::UniqueName(fixed)))
            return;
    throw std::runtime_error("something else keeps appearing at every name beside it");
}

// Only a real folder of this user's is an earlier run's; anything else is left as it is.
void StagingFolder::ResetLeftover(const std::string& name, const Keep& keep)
{
    const int parent = mParent.Folder();
    const Fs::Look look = Fs::LookAt(parent, name.c_str());
    const struct stat& status = look.mStatus;
    if (look.mKind != Fs::Look::Kind::Folder || status.st_uid != geteuid())
        return;
    const Descriptor leftover(openat(parent, name.c_str(), gFolderFlags));
    if (!leftover)
        return;
    // A folder another run of this user's is working in is locked: it is not a leftover.
    struct stat opened {};
    if (fstat(leftover.Get(), &opened) != 0 || opened.st_dev != status.st_dev ||
        opened.st_ino != status.st_ino || opened.st_uid != geteuid() ||
        flock(leftover.Get(), LOCK_EX | LOCK_NB) != 0)
        return;
    const std::string leftoverDir = PathOf(name) + "/";
    // Only a folder as private as every run makes its own can hold an earlier item that a run
    // set aside: into one that others may write (left by some run under umask 000, say),
    // another user may have put what they would have "put back" at a destination.
    const bool mayHoldEarlierItems = (opened.st_mode & 07777) == 0700;
    // What cannot be listed in full is left as it is, for a later run.
    std::vector<std::string> entries;
    int error = Names(leftover.Get(), entries);
    if (error)
        entries.clear();
    bool kept = false;
    for (const std::string& entry : entries) {
        if (mayHoldEarlierItems && keep(leftover.Get(), leftoverDir, entry))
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
    const int parent = mParent.Folder();
    if (mkdirat(parent, name.c_str(), 0700) != 0) {
        if (errno == EEXIST)
            return false;
        Fail(errno);
    }
    Descriptor folder(openat(parent, name.c_str(), gFolderFlags));
    struct stat status {};
    if (!folder || fstat(folder.Get(), &status) != 0 || !S_ISDIR(status.st_mode) ||
        status.st_uid != geteuid())
        return false;
    if ((status.st_mode & 07777) != 0700 && fchmod(folder.Get(), 0700) != 0) {
        const int error = errno;
        throw std::runtime_error("cannot make the folder private: " + Fs::ErrorText(error));
    }
    // The lock, held as long as the run, tells another run that this folder is in use; one
    // that reset the name before the lock was taken leaves the name to another folder. A folder
    // that holds anything is not the one just made: another user who may write the parent can
    // exchange a folder of root's that they can write, holding their own entries, for the new
    // one between its making and its opening.
    if (flock(folder.Get(), LOCK_EX | LOCK_NB) != 0 || !SameFolder(parent, name, status))
        return false;
    std::vector<std::string> names;
    if (const int error = Names(folder.Get(), names))
        Fail(error);
    if (!names.empty())
        return false;
    mFolder = std::move(folder);
    mDevice = status.st_dev;
    mInode = status.st_ino;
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
    if (SameFolder(mParent.Folder(), mName, status) &&
        unlinkat(mParent.Folder(), mName.c_str(), AT_REMOVEDIR) != 0 && errno != ENOENT)
        return errno;
    return 0;
}

} // namespace Zur::Vorn::Installer
