#include "zurpak/InstalledItems.h"
#include "zurpak/Names.h"
#include "zurpak/Report.h"
#include "zurpak/ProductCommands.h"

#include "Fs/Descriptor.h"
#include "Fs/Durability.h"
#include "Fs/ErrorText.h"
#include "Fs/FolderEntry.h"
#include "Fs/LockFile.h"
#include "Fs/LookAt.h"
#include "Fs/MarkedFolder.h"
#include "Fs/Rename.h"

#include "Product/PathPlan.h"
#include "Product/RemoveAside.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <iostream>
#include <unistd.h>
#include <vector>

namespace Zur::Vorn::Zurpak {

namespace {

// remove's statuses, as zurpak's own: every item that stood is gone, some were left, trouble
// (gTrouble).
constexpr int gGone = gSuccess;
constexpr int gLeft = gFailure;

// Neither this user's nor root's: another user put it there, and it is never removed.
bool OthersOwn(const struct stat& status)
{
    return status.st_uid != geteuid() && status.st_uid != 0;
}

bool SameEntry(const struct stat& one, const struct stat& other)
{
    return one.st_dev == other.st_dev && one.st_ino == other.st_ino;
}

void Say(const std::string& label, const std::string& path, const std::string& what)
{
    std::cout << label << ": " << Escaped(path) << ": " << what << '\n';
}

int Trouble(const std::string& label, const std::string& path, const std::string& reason)
{
    std::cout.flush();
    ReportError(label + ": " + Escaped(path) + ": " + reason);
    return gTrouble;
}

// An earlier remove killed after moving the item aside left it whole in its aside folder, judged
// to go: it goes now.
void ClearLeftovers(const Fs::FolderEntry& destination, const std::string& label)
{
    for (const Product::ClearedLeftover& leftover : Product::ClearRemoveLeftovers(destination)) {
        const std::string path = Inside(destination.FolderPath(), leftover.mName) + "/";
        if (leftover.mError)
            Trouble(label, path,
                    "cannot clear what an earlier remove left: " + Fs::ErrorText(leftover.mError));
        else
            Say(label, path, "cleared: an earlier remove left it");
    }
}

// Moves what stands at the destination aside by one rename, then removes it through the aside
// folder's descriptor, so that the destination is at every instant the whole item or nothing.
// `judged` is what stood there when it was judged.
int TakeAway(const Fs::FolderEntry& destination, const struct stat& judged,
             const std::string& label, const std::string& path)
{
    const int folder = destination.Folder();
    const std::string& name = destination.Name();
    std::string asideName;
    const Fs::MarkedFolder aside = Product::MakeRemoveAside(destination, asideName);
    if (aside.mError)
        return Trouble(label, path,
                       "cannot make a folder to move it aside: " +
                           (aside.mStep.empty() ? "" : aside.mStep + ": ") +
                           Fs::ErrorText(aside.mError));
    const int asideFd = aside.mFd.Get();
    const std::string asidePath = Inside(destination.FolderPath(), asideName) + "/";
    if (renameat(folder, name.c_str(), asideFd, name.c_str()) != 0) {
        const int error = errno;
        // The empty folder made for it is left for the next run to clear should this fail.
        (void)Fs::RemoveMarkedFolder(folder, asideName, asideFd, aside.mStatus);
        return Trouble(label, path, "cannot move it aside: " + Fs::ErrorText(error));
    }
    // Whoever may write the destination's folder may have put something else at the name since
    // it was judged: that goes back, untouched.
    const Fs::Look moved = Fs::LookAt(asideFd, name.c_str());
    if (moved.mKind == Fs::Look::Kind::None || !SameEntry(moved.mStatus, judged) ||
        OthersOwn(moved.mStatus)) {
        if (const int error = Fs::RenameNoReplace(asideFd, name, folder, name))
            return Trouble(label, path,
                           "what took its place was moved aside to " + Escaped(asidePath) +
                               " and cannot be moved back: " + Fs::ErrorText(error));
        // Empty again, the folder is the next run's to clear should this fail.
        (void)Fs::RemoveMarkedFolder(folder, asideName, asideFd, aside.mStatus);
        Say(label, path, "left: something else took its place while it was judged");
        return gLeft;
    }
    if (const int error = Fs::RemoveMarkedFolder(folder, asideName, asideFd, aside.mStatus))
        return Trouble(label, path,
                       "moved aside to " + Escaped(asidePath) +
                           " and not removed there: " + Fs::ErrorText(error));
    if (const int error = Fs::FlushToDisk(folder))
        Trouble(label, destination.FolderPath(),
                "cannot flush the folder: " + Fs::ErrorText(error));
    Say(label, path, "removed");
    return gGone;
}

// What stands at one destination, as it was when the item was judged.
struct Destination {
    std::string mLabel;
    std::string mPath;
    Fs::FolderEntry mEntry;
    Fs::Look mLook;
};

Destination LookAtDestination(const std::string& label, const std::string& path)
{
    Destination destination{label, path, Fs::FolderEntry(path), {}};
    if (destination.mEntry.Folder() < 0)
        return destination;
    ClearLeftovers(destination.mEntry, label);
    destination.mLook = Fs::LookAt(destination.mEntry.Folder(), destination.mEntry.Name().c_str());
    return destination;
}

// `verdict` is verify's status for the item: 0 when it is the archive's.
int RemoveItem(const Destination& destination, int verdict, bool force)
{
    const std::string& label = destination.mLabel;
    const std::string& path = destination.mPath;
    const Fs::Look& look = destination.mLook;
    if (destination.mEntry.Folder() < 0 && destination.mEntry.Error() != ENOENT)
        return Trouble(label, path, destination.mEntry.Problem());
    if (destination.mEntry.Folder() < 0 ||
        (look.mKind == Fs::Look::Kind::None && look.mError == ENOENT)) {
        Say(label, path, "not there");
        return gGone;
    }
    if (look.mKind == Fs::Look::Kind::None)
        return Trouble(label, path, "cannot look at it: " + Fs::ErrorText(look.mError));
    if (OthersOwn(look.mStatus)) {
        Say(label, path, "left: another user's, never removed");
        return gLeft;
    }
    if (verdict != 0 && !force) {
        Say(label, path, "left: not this archive's item (--force removes it)");
        return std::max(gLeft, verdict);
    }
    return TakeAway(destination.mEntry, look.mStatus, label, path);
}

// The log's lock file, taken before the log goes so that no run writes the log meanwhile, and
// removed after it while still held: a run waiting for it finds the file it then locks no longer
// at the name, and makes a new one. Only a lock file a run of this user's made is touched.
class LogLock {
public:
    explicit LogLock(const Fs::FolderEntry& log)
        : mFolder(log.Folder()), mName(Fs::LockNameOf(log.Name()))
    {
        mPath = Inside(log.FolderPath(), mName);
        Fs::Opened lock = Fs::OpenOwnLockFile(mFolder, mName);
        mError = lock.mError;
        if (!lock)
            return;
        // Only EWOULDBLOCK says that a run holds it; without locks nobody can.
        if (flock(lock.mFd.Get(), LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK)
            mError = EWOULDBLOCK;
        else if (!Fs::StandsAt(lock.mFd.Get(), mFolder, mName))
            mError = EWOULDBLOCK;
        else
            mLock = std::move(lock.mFd);
    }

    bool HeldByARun() const { return mError == EWOULDBLOCK; }
    const std::string& Path() const { return mPath; }

    // Removes the lock file once the log is gone; what it says, or nothing when none stood.
    int Remove() const
    {
        if (mError == EPERM) {
            Say("log", mPath, "left: not a lock file of this user's");
            return gLeft;
        }
        if (!mLock)
            return gGone;
        if (Fs::StandsAt(mLock.Get(), mFolder, mName) && unlinkat(mFolder, mName.c_str(), 0) != 0)
            return Trouble("log", mPath, "cannot remove it: " + Fs::ErrorText(errno));
        Say("log", mPath, "removed");
        return gGone;
    }

private:
    int mFolder;
    std::string mName, mPath;
    Fs::Descriptor mLock;
    int mError = 0;
};

// The log, a plain file of this user's or root's, goes by one unlink, and its lock file with it.
int RemoveLog(const std::string& path)
{
    const Fs::FolderEntry log(path);
    if (log.Folder() < 0 && log.Error() != ENOENT)
        return Trouble("log", path, log.Problem());
    if (log.Folder() < 0) {
        Say("log", path, "not there");
        return gGone;
    }
    const LogLock lock(log);
    if (lock.HeldByARun()) {
        Say("log", path, "left: a run holds its lock " + Escaped(lock.Path()));
        return gLeft;
    }
    const Fs::Look look = Fs::LookAt(log.Folder(), log.Name().c_str());
    if (look.mKind == Fs::Look::Kind::None && look.mError == ENOENT) {
        Say("log", path, "not there");
    } else if (look.mKind != Fs::Look::Kind::File || OthersOwn(look.mStatus)) {
        Say("log", path, "left: not a file of this user's or root's");
        return gLeft;
    } else if (unlinkat(log.Folder(), log.Name().c_str(), 0) != 0) {
        return Trouble("log", path, "cannot remove it: " + Fs::ErrorText(errno));
    } else {
        Say("log", path, "removed");
    }
    return lock.Remove();
}

} // namespace

int RemoveCommand(const std::string& archive, const std::string& baseName,
                  const ItemStrings& prefixes, bool force, bool log)
{
    const Product::PathPlan plan = Product::PathPlan::FromArguments(archive, baseName, prefixes);
    std::vector<Destination> destinations;
    for (std::size_t kind = 0; kind < Product::gItemCount; ++kind)
        destinations.push_back(
            LookAtDestination(Product::gLayout[kind].mName, plan.mItems[kind].mDestinationPath));
    int status = gGone;
    const std::optional<std::array<int, Product::gItemCount>> verdicts =
        JudgeInstalledItems(archive, baseName, prefixes, status);
    // Without an archive to judge by, nothing is removed.
    if (!verdicts)
        return status;
    status = gGone;
    for (std::size_t kind = 0; kind < Product::gItemCount; ++kind)
        status = std::max(status, RemoveItem(destinations[kind], (*verdicts)[kind], force));
    if (log)
        status = std::max(status, RemoveLog(plan.mLogPath));
    return status;
}

} // namespace Zur::Vorn::Zurpak
