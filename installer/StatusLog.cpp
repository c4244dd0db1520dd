#include "installer/StatusLog.h"

#include "installer/Diagnostics.h"

#include "Fs/Durability.h"
#include "Fs/ErrorText.h"
#include "Fs/ExactMode.h"
#include "Fs/LockFile.h"
#include "Fs/OpenAt.h"
#include "Fs/PathNames.h"
#include "Fs/ReplaceFile.h"
#include "Fs/UniqueName.h"
#include "Fs/WriteAll.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace Zur::Vorn::Installer {

namespace {

using Fs::ErrorText;

// How long a run waits for the runs before it: well beyond a whole run, whose polling alone
// may take 10 s.
constexpr int gLockWaitSeconds = 60;
constexpr useconds_t gLockPause = 50000;
// The wait is counted in pauses, as polling is.
constexpr int gLockPauses = int(gLockWaitSeconds * 1000000LL / gLockPause);

} // namespace

StatusLog::StatusLog(const std::string& logPath) : mLogPath(logPath), mPlace(logPath)
{
    if (mPlace.Folder() < 0) {
        mProblem = mPlace.Problem();
        return;
    }
    if (const int error = Lock()) {
        if (error == EWOULDBLOCK) {
            mLockTimedOut = true;
            mProblem =
                "still locked by another run after " + std::to_string(gLockWaitSeconds) + " s";
            return;
        }
        // A file system that has no locks: the run goes on unlocked, as a lone run would, and
        // leaves what may be another run's temporary log alone.
        Diagnose("cannot lock the status log", LockPath(), ErrorText(error));
    } else {
        RemoveLeftovers();
    }
    Open();
}

// The lock file is made, or replaced, through the folder's descriptor, and only a file nobody
// else can open is locked. A run that replaced it while another locked the earlier one finds the
// file it locked no longer at the name, and locks the new one. Returns 0 or an errno,
// EWOULDBLOCK when the lock stayed taken for the whole wait.
int StatusLog::Lock()
{
    const int folder = mPlace.Folder();
    for (int pause = 0;; ++pause) {
        Fs::Opened lock = Fs::OpenLockFile(folder, LockName(), TemporaryStem());
        // A lock file being replaced may vanish under the run that replaces it, when the run
        // holding the lock clears what looks like a killed run's file: it tries again.
        if (!lock && (lock.mError != ENOENT || pause == gLockPauses))
            return lock.mError;
        if (!lock)
            continue;
        if (flock(lock.mFd.Get(), LOCK_EX | LOCK_NB) == 0) {
            if (Fs::StandsAt(lock.mFd.Get(), folder, LockName())) {
                mLock = std::move(lock.mFd);
                return 0;
            }
            continue;
        }
        if (errno != EWOULDBLOCK || pause == gLockPauses)
            return errno;
        usleep(gLockPause);
    }
}

std::string StatusLog::LockPath() const
{
    return Fs::PathInside(mPlace.FolderPath(), LockName());
}

// A run killed between making its log beside the old one and the rename left that file, which
// no run is writing while the lock is held. Only a name of this log's pattern that holds a
// regular file of this user's with no other link is removed, checked right before.
void StatusLog::RemoveLeftovers()
{
    const int folder = mPlace.Folder();
    // Each name is looked at again before it goes, so they are gathered first.
    for (const std::string& name : Fs::UniqueNamesIn(folder, TemporaryStem())) {
        struct stat status {};
        if (fstatat(folder, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0 &&
            S_ISREG(status.st_mode) && status.st_uid == geteuid() && status.st_nlink == 1)
            unlinkat(folder, name.c_str(), 0);
    }
}

// The log is the file at its name, emptied, where this run may write through it; else a new
// empty file takes the name.
void StatusLog::Open()
{
    struct stat standing {};
    const bool present =
        fstatat(mPlace.Folder(), mPlace.Name().c_str(), &standing, AT_SYMLINK_NOFOLLOW) == 0;
    // No file can replace a folder.
    if (present && S_ISDIR(standing.st_mode)) {
        mProblem = ErrorText(EISDIR);
        return;
    }
    // A FIFO or a device is not even opened.
    if (!present || S_ISREG(standing.st_mode))
        mLog = EmptyStanding();
    if (!mLog)
        ReplaceWithEmpty();
}

// The file at the log's name, created if none stands there, emptied and flushed; nothing unless
// it is a regular file of this user's or root's with no other link, which this run may write.
Fs::Descriptor StatusLog::EmptyStanding()
{
    constexpr int gFlags = O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;
    Fs::Descriptor log(Fs::OpenAt(mPlace.Folder(), mPlace.Name().c_str(), gFlags));
    // A log made here keeps nothing of the folder's default access list, and no more than 0644.
    if (!log && errno == ENOENT) {
        log.Reset(
            Fs::OpenAt(mPlace.Folder(), mPlace.Name().c_str(), gFlags | O_CREAT | O_EXCL, 0644));
        struct stat made {};
        if (log &&
            (fstat(log.Get(), &made) != 0 || Fs::SetExactMode(log.Get(), made.st_mode & 0644) != 0))
            log.Reset();
    }
    if (!log)
        return log;
    struct stat status {};
    if (fstat(log.Get(), &status) != 0 || !S_ISREG(status.st_mode) || status.st_nlink != 1 ||
        (status.st_uid != geteuid() && status.st_uid != 0) || ftruncate(log.Get(), 0) != 0)
        return {};
    // Emptied on disk too: after a power loss mid-run, the log must not tell an earlier success.
    if (const int error = Fs::FlushToDisk(log.Get()))
        Diagnose("cannot flush the status log", mLogPath, ErrorText(error));
    return log;
}

// What stands at the log's name is someone else's, or not for this run to write: another
// user's file, a file with another name, a link, a FIFO or a device. A new empty file takes its
// name, so that the earlier answer is gone while that file keeps its bytes, its other names and
// whoever holds it open; the new file is the log from then on. That the earlier answer goes
// matters most: a new file that cannot be flushed still takes the name, and is said.
void StatusLog::ReplaceWithEmpty()
{
    Fs::ReplaceRules rules;
    rules.mKeepOpen = true;
    rules.mFlushMayFail = true;
    Fs::Replacement replaced = Fs::ReplaceFile(
        mPlace.Folder(), mPlace.Name(), TemporaryStem(), [](int) { return 0; }, rules);
    if (replaced.mFlushError)
        Diagnose("cannot flush the status log", mLogPath, ErrorText(replaced.mFlushError));
    if (!replaced.Renamed()) {
        mProblem = ErrorText(replaced.mError);
        return;
    }
    if (replaced.mStep == Fs::Replacement::Step::FlushFolder)
        Diagnose("cannot flush the folder of the status log", mPlace.FolderPath(),
                 ErrorText(replaced.mError));
    mLog = std::move(replaced.mFile);
}

void StatusLog::Record(const Result& result)
{
    std::printf("%s", result.mMessage);
    mResultCode = result.mCode;
    mFailureMarkers += result.mMarker;
}

int StatusLog::Finish()
{
    std::fflush(stdout);
    std::string text = mFailureMarkers;
    if (mResultCode == gNoFailureYet) {
        mResultCode = 0;
        text = "Installation success";
    }
    // The zero byte is part of what the calling installer reads.
    text.push_back('\0');
    // A run that never had the lock still leaves its own answer: whoever holds the lock (any
    // process that can open the folder may) must not keep an earlier run's success standing.
    // A run that does hold it later replaces this log with its own.
    if (mLockTimedOut)
        WriteBeside(text);
    else if (mLog && !WriteBeside(text)) {
        // No new file could take its place (a folder this user may not write, say): the log is
        // written through its descriptor, as the one file it was checked to be.
        if (const int error = Fs::WriteAll(mLog.Get(), text.data(), text.size()))
            Diagnose("cannot write the status log", mLogPath, ErrorText(error));
        else if (const int error = Fs::FlushToDisk(mLog.Get()))
            Diagnose("cannot flush the status log", mLogPath, ErrorText(error));
    }
    return mResultCode;
}

// Writes the text to a new file beside the log and renames it over the log. Whatever was put at
// the log's name meanwhile is replaced as the log was at the start, never written through: the
// name is this run's answer. False when that could not be done.
bool StatusLog::WriteBeside(const std::string& text)
{
    const Fs::Replacement replaced =
        Fs::ReplaceFile(mPlace.Folder(), mPlace.Name(), TemporaryStem(), [&](int file) {
            // The new log keeps the mode the calling installer may have given the old one, but
            // never more open than a new file's.
            struct stat log {};
            if (mLog && fstat(mLog.Get(), &log) == 0)
                fchmod(file, log.st_mode & 0644);
            return Fs::WriteAll(file, text.data(), text.size());
        });
    using Step = Fs::Replacement::Step;
    const std::string problem = ErrorText(replaced.mError);
    switch (replaced.mStep) {
    // No new file could be made: the caller falls back on the log it holds.
    case Step::Create:
    case Step::Done:
        break;
    case Step::Write:
    case Step::Close:
    case Step::Rename:
        Diagnose("cannot write the status log", mLogPath, problem);
        break;
    case Step::Flush:
        Diagnose("cannot flush the status log", mLogPath, problem);
        break;
    case Step::FlushFolder:
        Diagnose("cannot flush the folder of the status log", mPlace.FolderPath(), problem);
        break;
    }
    return replaced.Renamed();
}

} // namespace Zur::Vorn::Installer
