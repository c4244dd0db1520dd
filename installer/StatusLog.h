#pragma once

#include <fstream>
#include <string>

// The outcome of a run: the result code, the messages on standard output and the one-line
// status log, which stays empty until Finish writes it.
class StatusLog {
public:
    // Creates or empties the log at once.
    explicit StatusLog(const std::string& logPath);

    bool IsOpen() const { return mOpened; }
    // Prints the message, makes the code the result and appends the marker.
    void Record(int code, const char* message, const char* marker);
    // Writes "Installation success" or the markers, then one zero byte, and closes the log.
    // Returns the final result code.
    int Finish();

private:
    std::ofstream mLog;
    bool mOpened;
    int mResultCode = 20;
    std::string mFailureMarkers;
};
