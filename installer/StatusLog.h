#pragma once

#include "installer/Results.h"

#include "Fs/Descriptor.h"
#include "Fs/FolderEntry.h"
#include "Fs/LockFile.h"

#include <string>
#include <sys/types.h>

namespace Zur::Vorn::Installer {

// The outcome of a run: the result code, the messages on standard output and the one-line
// status log, which stays empty until Finish writes it. The log often lies in a folder another
// user can write, so it is reached through its folder's descriptor, and only a regular file of
// this user's (or root's) with no other link is ever emptied; anything else at the log's name
// is replaced by a new empty file, so that the log is always this run's and never written
// through what someone else left there.
//
// Runs of one product take turns: each holds an exclusive lock on a file of its own user's
// beside the log, which no other user can open (Fs/LockFile.h), from before it empties its log
// until it exits, so a log always tells the result of the run that wrote it last, no run
// overwrites the answer of a run still at work, and no process of another user can make a run
// wait.
class StatusLog {
public:
    // Waits for the lock, then creates, empties or replaces the log.
    explicit StatusLog(const std::string& logPath);
    StatusLog(const StatusLog&) = delete;
    StatusLog& operator=(const StatusLog&) = delete;

    bool IsOpen() const { return bool(mLog); }
    // Another run held the lock for the whole wait: this run does nothing but leave its own
    // answer at the log's name.
    bool LockTimedOut() const { return mLockTimedOut; }
    // The lock file's path, beside the log.
    std::string LockPath() const;
    // Why the log could not be opened, or locked.
    const std::string& Problem() const { return mProblem; }
    // Prints the result's message, makes its code the run's and appends its marker.
    void Record(const Result& result);
    // Flushes standard output, then puts "Installation success" or the markers, and one zero
    // byte, in place of the log in one rename, on disk before it returns, so that the log is
    // at every instant empty or complete. Without an open log nothing is written. Returns the
    // final result code.
    int Finish();

private:
    [[nodiscard]] int Lock();
    void RemoveLeftovers();
    void Open();
    Fs::Descriptor EmptyStanding();
    void ReplaceWithEmpty();
    bool WriteBeside(const std::string& text);
    // The stem of the names the log is written under beside it before its rename.
    std::string TemporaryStem() const { return "." + mPlace.Name(); }
    std::string LockName() const { return Fs::LockNameOf(mPlace.Name()); }

    std::string mLogPath;
    Fs::FolderEntry mPlace;
    Fs::Descriptor mLog;
    Fs::Descriptor mLock;
    bool mLockTimedOut = false;
    std::string mProblem;
    // Until a failure is recorded; Finish makes it 0.
    int mResultCode = gNoFailureYet;
    std::string mFailureMarkers;
};

} // namespace Zur::Vorn::Installer
