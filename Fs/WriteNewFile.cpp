#include "Fs/WriteNewFile.h"

#include "Fs/Descriptor.h"
#include "Fs/ExactMode.h"
#include "Fs/OpenAt.h"
#include "Fs/ReadFully.h"
#include "Fs/WriteAll.h"

#include <algorithm>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Zur::Vorn::Fs {

namespace {

// Returns 0 or an errno.
[[nodiscard]] int Create(OutputFile& output, int folder, const std::string& name)
{
    if (output.CreateIn(folder, name))
        return 0;
    if (output.Error() != EEXIST)
        return output.Error();
    if (unlinkat(folder, name.c_str(), 0) != 0)
        return errno;
    return output.CreateIn(folder, name) ? 0 : output.Error();
}

// False when the data came up short. Without an open output, the bytes are only read.
bool Copy(std::istream& data, std::uint64_t size, std::ostream* output)
{
    char buffer[16 * 1024];
    while (size > 0) {
        const std::streamsize chunk = std::streamsize(size < sizeof buffer ? size : sizeof buffer);
        data.read(buffer, chunk);
        if (data.gcount() != chunk)
            return false;
        if (output)
            output->write(buffer, chunk);
        size -= std::uint64_t(chunk);
    }
    return true;
}

// The new file `name`, made exclusively in the folder after what stood there was unlinked; -1
// with `error` set when it cannot be made.
int CreateFile(int folder, const std::string& name, int& error)
{
    for (bool unlinked = false;;) {
        const int file = OpenAt(folder, name.c_str(),
                                O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
        if (file >= 0)
            return file;
        error = errno;
        if (error != EEXIST || unlinked)
            return -1;
        if (unlinkat(folder, name.c_str(), 0) != 0) {
            error = errno;
            return -1;
        }
        unlinked = true;
    }
}

// The window holds the `size` bytes at `offset`, as far as its file's size tells.
bool WindowHolds(const FileWindow& source, std::uint64_t offset, std::uint64_t size)
{
    if (size == 0)
        return true;
    struct stat status {};
    if (fstat(source.mFd, &status) != 0)
        return false;
    const std::uint64_t fileSize = std::uint64_t(status.st_size);
    const std::uint64_t available =
        std::min(source.mLength, fileSize > source.mBase ? fileSize - source.mBase : 0);
    return offset <= available && size <= available - offset;
}

// Copies the bytes to the open file: false in `whole` when the window ends or a read fails
// before the last byte; returns 0 or the errno of a failed write.
[[nodiscard]] int CopyRun(const FileWindow& source, std::uint64_t offset, std::uint64_t size,
                          CopyBuffer& buffer, int file, bool& whole)
{
    const std::uint64_t inWindow = source.mLength > offset ? source.mLength - offset : 0;
    whole = size <= inWindow;
    std::uint64_t left = std::min(size, inWindow);
    std::uint64_t at = source.mBase + offset;
    while (left > 0) {
        const std::size_t wanted = std::size_t(std::min<std::uint64_t>(left, buffer.Size()));
        const ssize_t got = ReadFullyAt(source.mFd, buffer.Bytes(), wanted, at);
        if (got > 0)
            if (const int error = WriteAll(file, buffer.Bytes(), std::size_t(got)))
                return error;
        if (got != ssize_t(wanted)) {
            whole = false;
            return 0;
        }
        at += wanted;
        left -= wanted;
    }
    return 0;
}

} // namespace

NewFile WriteNewFile(const FileWindow& source, std::uint64_t offset, std::uint64_t size,
                     CopyBuffer& buffer, int folder, const std::string& name,
                     std::optional<mode_t> exactMode)
{
    NewFile result;
    Descriptor file(CreateFile(folder, name, result.mError));
    if (!file) {
        result.mWhole = WindowHolds(source, offset, size);
        return result;
    }
    result.mError = exactMode ? SetExactMode(file.Get(), *exactMode) : 0;
    if (result.mError == 0)
        result.mError = CopyRun(source, offset, size, buffer, file.Get(), result.mWhole);
    if (result.mError != 0)
        result.mWhole = WindowHolds(source, offset, size);
    else if (result.mWhole && buffer.FlushesToDisk() && fsync(file.Get()) != 0)
        result.mError = errno;
    if (const int closed = file.Close(); closed != 0 && closed != EINTR && result.mError == 0)
        result.mError = closed;
    if (!result.Written())
        unlinkat(folder, name.c_str(), 0);
    return result;
}

NewFile WriteNewFile(std::istream& data, std::uint64_t size, OutputFile& output, int folder,
                     const std::string& name)
{
    NewFile result;
    result.mError = Create(output, folder, name);
    const bool opened = result.mError == 0;
    result.mWhole = Copy(data, size, opened ? &output : nullptr);
    if (opened && !output.Close())
        result.mError = output.Error();
    if (opened && !result.Written())
        unlinkat(folder, name.c_str(), 0);
    return result;
}

} // namespace Zur::Vorn::Fs
