#include "Pak/CompareFile.h"

#include "Fs/Descriptor.h"
#include "Fs/ErrorText.h"
#include "Fs/LookAt.h"
#include "Fs/OpenAt.h"
#include "Fs/OpenChecked.h"
#include "Fs/ReadFully.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace Zur::Vorn::Pak {

namespace {

// Whether the look saw a regular file of the entry's size, the only one whose bytes can be the
// entry's; when not, `difference` says what it saw instead.
bool SawFileOfSize(const Fs::Look& look, std::uint32_t size, Difference& difference)
{
    if (look.mKind == Fs::Look::Kind::None) {
        if (look.mError != ENOENT) {
            difference.mKind = Difference::Kind::CannotRead;
            difference.mProblem = Fs::ErrorText(look.mError);
        }
        return false;
    }
    if (look.mKind != Fs::Look::Kind::File) {
        difference.mKind = look.mKind == Fs::Look::Kind::Link ? Difference::Kind::Link
                                                              : Difference::Kind::NotAFile;
        return false;
    }
    difference.mKind = Difference::Kind::Differs;
    difference.mArchiveSize = size;
    difference.mDiskSize = std::uint64_t(look.mStatus.st_size);
    return difference.mDiskSize == size;
}

// Reads the `size` bytes at `offset` of the archive's window and those of the open file side by
// side, a block at a time; whether they differ, with `difference` saying where they first do
// or why they could not be read.
bool BytesDiffer(const Fs::FileWindow& archive, std::uint64_t offset, std::uint32_t size, int file,
                 CompareBuffers& buffers, Difference& difference)
{
    for (std::uint64_t done = 0; done < size;) {
        const std::size_t chunk = std::size_t(std::min<std::uint64_t>(buffers.Size(), size - done));
        const std::uint64_t at = offset + done;
        const bool inside = archive.mLength >= at && archive.mLength - at >= chunk;
        std::size_t expected = 0;
        const char* const begin = inside ? buffers.Archive(archive, at, chunk, expected) : "";
        const int archiveError = errno;
        const ssize_t got = Fs::ReadFully(file, buffers.Disk(), chunk);
        if (got < 0 || !begin || expected != chunk) {
            difference.mKind = Difference::Kind::CannotRead;
            difference.mProblem = got < 0 ? Fs::ErrorText(errno)
                                  : !begin
                                      ? "the archive cannot be read: " + Fs::ErrorText(archiveError)
                                      : "the archive is cut short";
            return true;
        }
        // A file that shrank while it was read differs where it now ends.
        if (std::size_t(got) < chunk || std::memcmp(begin, buffers.Disk(), chunk) != 0) {
            difference.mOffset =
                done +
                std::uint64_t(std::mismatch(begin, begin + got, buffers.Disk()).first - begin);
            return true;
        }
        done += chunk;
    }
    return false;
}

// Keeps the regular file just opened by `name` from `folder`, which `status` describes when
// given, only when it may be read through that link (Fs/OpenChecked.h); when not, `difference`
// says why, and nothing of the file's size or bytes.
bool MayRead(int folder, const std::string& name, const struct stat* status, Fs::Descriptor& file,
             Difference& difference)
{
    Fs::Opened opened{std::move(file)};
    if (status)
        opened.mStatus = *status;
    Fs::Opened checked = Fs::HardLinkChecked(std::move(opened), folder, name);
    if (checked) {
        file = std::move(checked.mFd);
        return true;
    }
    difference.mKind =
        checked.mError == EPERM ? Difference::Kind::OthersHardLink : Difference::Kind::CannotRead;
    difference.mProblem = std::move(checked.mProblem);
    return false;
}

// Opens the name to read it, never through a link and never blocking on what stands there.
int OpenToRead(int folder, const std::string& name)
{
    return Fs::OpenAt(folder, name.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
}

} // namespace

const char* CompareBuffers::Archive(const Fs::FileWindow& archive, std::uint64_t at,
                                    std::size_t count, std::size_t& got)
{
    const std::uint64_t from = archive.mBase + at;
    const bool sequential = from == mAskedEnd;
    mAskedEnd = from + count;
    if (archive.mFd == mHeldFd && from >= mHeldAt && from - mHeldAt <= mHeld &&
        mHeld - (from - mHeldAt) >= count) {
        got = count;
        return mArchive.get() + (from - mHeldAt);
    }
    // Read in order, the bytes after those asked for are those of the next files: a whole
    // block, as far as the window reaches. Read at random, only what is asked for.
    const std::uint64_t room = archive.mLength - at;
    const std::size_t wanted =
        sequential ? std::size_t(std::min<std::uint64_t>(mSize, room)) : count;
    mHeldFd = -1;
    const ssize_t read =
        Fs::ReadFullyAt(archive.mFd, mArchive.get(), std::max(wanted, count), from);
    if (read < 0)
        return nullptr;
    mHeldFd = archive.mFd;
    mHeldAt = from;
    mHeld = std::size_t(read);
    got = std::min(mHeld, count);
    return mArchive.get();
}

bool CompareFile(const Fs::FileWindow& archive, std::uint64_t offset, std::uint32_t size,
                 int folder, bool othersMayLink, const std::string& name, std::string_view path,
                 CompareBuffers& buffers, const DifferenceSink& report)
{
    Difference difference{Difference::Kind::Missing, {}};
    const auto said = [&] {
        difference.mPath = path;
        report(difference);
        return true;
    };
    // One open and the status of its descriptor: what is read is what was looked at, and no
    // name is looked at twice. When the open fails, a look at the name says what stands there.
    Fs::Descriptor file(OpenToRead(folder, name));
    Fs::Look look;
    if (file) {
        look = Fs::LookAtOpened(file.Get());
        if (othersMayLink && look.mKind == Fs::Look::Kind::File &&
            !MayRead(folder, name, &look.mStatus, file, difference))
            return said();
        if (!SawFileOfSize(look, size, difference))
            return said();
    } else {
        look = Fs::LookAt(folder, name.c_str());
        if (!SawFileOfSize(look, size, difference))
            return said();
        // Another user may swap the name between the look and the open: only the file looked at is
        // read.
        Fs::Opened opened = Fs::OpenChecked(folder, name, Fs::Wanted::File, false, &look.mStatus);
        if (!opened) {
            difference.mKind = Difference::Kind::CannotRead;
            difference.mProblem = std::move(opened.mProblem);
            return said();
        }
        file = std::move(opened.mFd);
        if (othersMayLink && !MayRead(folder, name, nullptr, file, difference))
            return said();
    }
    const bool differs = BytesDiffer(archive, offset, size, file.Get(), buffers, difference);
    file.Reset();
    return differs && said();
}

bool CompareOpenedFile(const Fs::FileWindow& archive, std::uint64_t offset, std::uint32_t size,
                       Fs::Descriptor file, std::string_view path, CompareBuffers& buffers,
                       const DifferenceSink& report)
{
    Difference difference{Difference::Kind::Missing, std::string(path)};
    if (!SawFileOfSize(Fs::LookAtOpened(file.Get()), size, difference) ||
        BytesDiffer(archive, offset, size, file.Get(), buffers, difference)) {
        report(difference);
        return true;
    }
    return false;
}

} // namespace Zur::Vorn::Pak
