#pragma once

#include "Fs/FolderEntry.h"

#include <string>
#include <sys/types.h>

// The outcome of a run: the result code, the messages on standard output and the one-line
// status log, which stays empty until Finish writes it. The log often lies in a folder another
// user can write, so it is reached through its folder's descriptor, and only a regular file of
// this user's (or root's) with no other link is ever emptied or replaced.
class StatusLog {
public:
    // Creates or empties the log at once.
    explicit StatusLog(const std::string& logPath);
    ~StatusLog();
    StatusLog(const StatusLog&) = delete;
    StatusLog& operator=(const StatusLog&) = delete;

    bool IsOpen() const { return mLog >= 0; }
    // Why the log could not be opened.
    const std::string& Problem() const { return mProblem; }
    // Prints the message, makes the code the result and appends the marker.
    void Record(int code, const char* message, const char* marker);
    // Flushes standard output, then puts "Installation success" or the markers, and one zero
    // byte, in place of the log in one rename, on disk before it returns, so that the log is
    // at every instant empty or complete. Returns the final result code.
    int Finish();

private:
    bool WriteBeside(const std::string& text);

    std::string mLogPath;
    Zur::Vorn::Fs::FolderEntry mPlace;
    int mLog = -1;
    std::string mProblem;
    int mResultCode = 20;
    std::string mFailureMarkers;
};
