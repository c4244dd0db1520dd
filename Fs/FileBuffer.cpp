/*
 * Serves a std::streambuf from one fixed buffer, used as the get area or the put area but never
 * both at once. Every way of opening ends in Adopt, which closes the file held before and then
 * resets position, window and failure state. Reading refills in underflow, where mBufferStart plus
 * the place in the get area is the logical position; writing drains through Flush, reached from
 * overflow, sync, seekoff and Close. A failed write stays noted in mWriteFailed until another file
 * is opened, so Close still reports it.
 */
#include "Fs/FileBuffer.h"

#include "Fs/OpenAt.h"
#include "Fs/TrustedPath.h"
#include "Fs/WriteAll.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Zur::Vorn::Fs {

// The capacity must be at least 1, since overflow stores a byte in the buffer it has just emptied.
FileBuffer::FileBuffer(std::size_t capacity) : mCapacity(capacity), mBuffer(new char[capacity]) {}

FileBuffer::~FileBuffer()
{
    // The result is dropped here, so a caller that must hear of a failed write calls Close itself.
    Close();
}

// Takes `fd` (or -1 with `error`) as the one the buffer reads or writes, from a fresh start.
bool FileBuffer::Adopt(int fd, int error, bool owned, const FileWindow& window, bool writing)
{
    // Must come before mFd and mWriting change, because Close flushes the old file's bytes through
    // them.
    Close();
    mFd = fd;
    mError = fd < 0 ? error : 0;
    if (fd < 0)
        return false;
    if (owned)
        mOwned.Reset(fd);
    mBase = window.mBase;
    mLength = window.mLength;
    mWriting = writing;
    mWriteFailed = false;
    mBufferStart = 0;
    setg(mBuffer.get(), mBuffer.get(), mBuffer.get());
    if (writing)
        setp(mBuffer.get(), mBuffer.get() + mCapacity);
    else
        setp(nullptr, nullptr);
    return true;
}

bool FileBuffer::OpenForReading(const std::string& path)
{
    Close();
    Opened opened = OpenTrusted(path, Wanted::File);
    return Adopt(opened.mFd.Release(), opened.mError, true, {}, false);
}

bool FileBuffer::OpenForReading(const FileWindow& window)
{
    return Adopt(window.mFd, EBADF, false, window, false);
}

bool FileBuffer::CreateIn(int folder, const std::string& name)
{
    Close();
    const int fd =
        OpenAt(folder, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    return Adopt(fd, errno, true, {}, true);
}

bool FileBuffer::WriteTo(int fd)
{
    return Adopt(fd, EBADF, false, {}, true);
}

bool FileBuffer::Close()
{
    if (mFd < 0)
        return true;
    bool ok = !mWriting || Flush();
    if (ok && mWriting && mFlushToDisk && ::fsync(mFd) != 0) {
        mError = errno;
        ok = false;
    }
    // A borrowed descriptor was never put in mOwned, which then returns 0 and leaves it open.
    // EINTR is no failure, as the descriptor is gone by then.
    if (const int closed = mOwned.Close(); closed != 0 && closed != EINTR) {
        mError = closed;
        ok = false;
    }
    mFd = -1;
    setg(nullptr, nullptr, nullptr);
    setp(nullptr, nullptr);
    return ok && !mWriteFailed;
}

bool FileBuffer::Flush()
{
    if (const int error = WriteAll(mFd, pbase(), std::size_t(pptr() - pbase()))) {
        mError = error;
        mWriteFailed = true;
    }
    // The put area is emptied even after a failure: the unwritten bytes are dropped, and
    // mWriteFailed makes every later Flush on this file return false.
    setp(mBuffer.get(), mBuffer.get() + mCapacity);
    return !mWriteFailed;
}

FileBuffer::int_type FileBuffer::overflow(int_type c)
{
    if (mFd < 0 || !mWriting || !Flush())
        return traits_type::eof();
    if (!traits_type::eq_int_type(c, traits_type::eof())) {
        *pptr() = traits_type::to_char_type(c);
        pbump(1);
    }
    return traits_type::not_eof(c);
}

int FileBuffer::sync()
{
    if (mFd >= 0 && mWriting)
        return Flush() ? 0 : -1;
    return 0;
}

FileBuffer::int_type FileBuffer::underflow()
{
    if (mFd < 0 || mWriting)
        return traits_type::eof();
    // Steps past the chunk just used up; after a seek or at the end the get area is empty and this
    // adds 0. With a capacity of 4096 and a window of 5000 bytes, the reads start at 0 and 4096,
    // the second asks for 904, and at 5000 nothing is asked for.
    mBufferStart += egptr() - eback();
    const std::uint64_t position = std::uint64_t(mBufferStart);
    std::size_t wanted = mCapacity;
    if (mLength != UINT64_MAX)
        wanted = position >= mLength
                     ? 0
                     : std::size_t(std::min<std::uint64_t>(wanted, mLength - position));
    ssize_t got = 0;
    if (wanted > 0)
        do
            got = ::pread(mFd, mBuffer.get(), wanted, static_cast<off_t>(mBase + position));
        while (got < 0 && errno == EINTR);
    if (got <= 0) {
        setg(mBuffer.get(), mBuffer.get(), mBuffer.get());
        return traits_type::eof();
    }
    setg(mBuffer.get(), mBuffer.get(), mBuffer.get() + got);
    return traits_type::to_int_type(*gptr());
}

// Where reading ends: the window's end, or the file's.
long long FileBuffer::End() const
{
    struct stat status {};
    if (::fstat(mFd, &status) != 0)
        return -1;
    const std::uint64_t size = std::uint64_t(status.st_size);
    // A window that starts past the file's end has 0 bytes. For a file of 1000 bytes, a base of
    // 200 and a length of 500, 800 are available and the end is 500.
    const std::uint64_t available = size > mBase ? size - mBase : 0;
    return (long long)(std::min(available, mLength));
}

FileBuffer::pos_type FileBuffer::seekoff(off_type offset, std::ios_base::seekdir direction,
                                         std::ios_base::openmode /*which*/)
{
    const pos_type failed(off_type(-1));
    if (mFd < 0)
        return failed;
    if (mWriting) {
        // Buffered bytes belong at the old offset, so they go out before lseek moves it; SEEK_CUR
        // then counts them too.
        if (!Flush())
            return failed;
        const off_t reached = ::lseek(mFd, static_cast<off_t>(offset),
                                      direction == std::ios_base::beg   ? SEEK_SET
                                      : direction == std::ios_base::cur ? SEEK_CUR
                                                                        : SEEK_END);
        return reached < 0 ? failed : pos_type(off_type(reached));
    }
    long long origin = 0;
    if (direction == std::ios_base::cur)
        origin = mBufferStart + (gptr() - eback());
    else if (direction == std::ios_base::end && (origin = End()) < 0)
        return failed;
    const long long target = origin + offset;
    if (target < 0)
        return failed;
    // A target within the buffered bytes, their end included, only moves the read pointer. With
    // 904 bytes held from 4096, a seek to 4100 sets it 4 bytes in, while a seek to 0 empties the
    // get area and leaves the reading to underflow.
    if (target >= mBufferStart && target <= mBufferStart + (egptr() - eback())) {
        setg(eback(), eback() + (target - mBufferStart), egptr());
        return pos_type(off_type(target));
    }
    mBufferStart = target;
    setg(mBuffer.get(), mBuffer.get(), mBuffer.get());
    return pos_type(off_type(target));
}

FileBuffer::pos_type FileBuffer::seekpos(pos_type position, std::ios_base::openmode which)
{
    return seekoff(off_type(position), std::ios_base::beg, which);
}

} // namespace Zur::Vorn::Fs
