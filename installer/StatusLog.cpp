#include "StatusLog.h"

#include <cstdio>

namespace {

constexpr int gNoFailure = 20;

} // namespace

StatusLog::StatusLog(const std::string& logPath) : mLog(logPath, std::ios::out | std::ios::trunc), mOpened(mLog.is_open())
{
    mLog.clear();
}

void StatusLog::Record(int code, const char* message, const char* marker)
{
    std::printf("%s", message);
    mResultCode = code;
    mFailureMarkers += marker;
}

int StatusLog::Finish()
{
    std::string text = mFailureMarkers;
    if (mResultCode == gNoFailure) {
        mResultCode = 0;
        text = "Installation success";
    }
    // The zero byte is part of what the calling installer reads.
    mLog.write(text.c_str(), std::streamsize(text.size() + 1));
    mLog.close();
    return mResultCode;
}
