#include "StatusLog.h"

#include "Diagnostics.h"

#include "Fs/Durability.h"
#include "Fs/ErrorText.h"
#include "Fs/UniqueName.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr int gNoFailure = 20;
constexpr int gMaxUniqueAttempts = 100;

bool WriteAll(int fd, const char* data, std::size_t size)
{
    while (size > 0) {
        const ssize_t written = write(fd, data, size);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return false;
        data += written;
        size -= std::size_t(written);
    }
    return true;
}

} // namespace

StatusLog::StatusLog(const std::string& logPath) : mLogPath(logPath), mPlace(logPath)
{
    if (mPlace.Folder() < 0) {
        mProblem = mPlace.Problem();
        return;
    }
    mLog = openat(mPlace.Folder(), mPlace.Name().c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0666);
    if (mLog < 0) {
        mProblem = Zur::Vorn::Fs::ErrorText(errno);
        return;
    }
    struct stat status {};
    if (fstat(mLog, &status) != 0)
        mProblem = Zur::Vorn::Fs::ErrorText(errno);
    else if (!S_ISREG(status.st_mode))
        mProblem = "not a regular file";
    else if (status.st_nlink != 1)
        mProblem = "has other links";
    else if (status.st_uid != geteuid() && status.st_uid != 0)
        mProblem = "belongs to another user";
    else if (ftruncate(mLog, 0) != 0)
        mProblem = Zur::Vorn::Fs::ErrorText(errno);
    // Emptied on disk too: after a power loss mid-run, the log must not tell an earlier success.
    else if (const int error = Zur::Vorn::Fs::FlushToDisk(mLog))
        Diagnose("cannot flush the status log", mLogPath, Zur::Vorn::Fs::ErrorText(error));
    if (!mProblem.empty()) {
        close(mLog);
        mLog = -1;
    }
}

StatusLog::~StatusLog()
{
    if (mLog >= 0)
        close(mLog);
}

void StatusLog::Record(int code, const char* message, const char* marker)
{
    std::printf("%s", message);
    mResultCode = code;
    mFailureMarkers += marker;
}

int StatusLog::Finish()
{
    std::fflush(stdout);
    std::string text = mFailureMarkers;
    if (mResultCode == gNoFailure) {
        mResultCode = 0;
        text = "Installation success";
    }
    // The zero byte is part of what the calling installer reads.
    text.push_back('\0');
    if (mLog >= 0 && !WriteBeside(text)) {
        // No new file could take its place (a folder this user may not write, say): the log is
        // written through its descriptor, as the one file it was checked to be.
        if (!WriteAll(mLog, text.data(), text.size()))
            Diagnose("cannot write the status log", mLogPath, Zur::Vorn::Fs::ErrorText(errno));
        else if (const int error = Zur::Vorn::Fs::FlushToDisk(mLog))
            Diagnose("cannot flush the status log", mLogPath, Zur::Vorn::Fs::ErrorText(error));
    }
    return mResultCode;
}

// Writes the text to a new file beside the log and renames it over the log, while the log's
// name still names the file that was emptied. False when that could not be done.
bool StatusLog::WriteBeside(const std::string& text)
{
    const int folder = mPlace.Folder();
    std::string name;
    int file = -1;
    for (int attempt = 0; attempt < gMaxUniqueAttempts && file < 0; ++attempt) {
        name = Zur::Vorn::Fs::UniqueName("." + mPlace.Name());
        file = openat(folder, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (file < 0 && errno != EEXIST)
            return false;
    }
    if (file < 0)
        return false;
    struct stat log {};
    struct stat standing {};
    bool replaced = false;
    // The new log keeps the mode the calling installer may have given the old one.
    if (fstat(mLog, &log) == 0)
        fchmod(file, log.st_mode & 07777);
    if (!WriteAll(file, text.data(), text.size()))
        Diagnose("cannot write the status log", mLogPath, Zur::Vorn::Fs::ErrorText(errno));
    else if (const int error = Zur::Vorn::Fs::FlushToDisk(file))
        Diagnose("cannot flush the status log", mLogPath, Zur::Vorn::Fs::ErrorText(error));
    else if (fstatat(folder, mPlace.Name().c_str(), &standing, AT_SYMLINK_NOFOLLOW) != 0 ||
             log.st_dev != standing.st_dev || log.st_ino != standing.st_ino)
        Diagnose("cannot write the status log", mLogPath, "it was replaced during the run");
    else if (renameat(folder, name.c_str(), folder, mPlace.Name().c_str()) != 0)
        Diagnose("cannot write the status log", mLogPath, Zur::Vorn::Fs::ErrorText(errno));
    else
        replaced = true;
    close(file);
    if (!replaced)
        unlinkat(folder, name.c_str(), 0);
    else if (const int error = Zur::Vorn::Fs::FlushToDisk(folder))
        Diagnose("cannot flush the folder of the status log", mPlace.FolderPath(), Zur::Vorn::Fs::ErrorText(error));
    return replaced;
}
