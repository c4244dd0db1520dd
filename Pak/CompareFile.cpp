#include "Pak/CompareFile.h"

#include "Fs/ErrorText.h"
#include "Fs/LookAt.h"
#include "Fs/OpenChecked.h"
#include "Fs/ReadFully.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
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
            difference.mReason = Fs::ErrorText(look.mError);
        }
        return false;
    }
    if (look.mKind != Fs::Look::Kind::File) {
        difference.mKind = look.mKind == Fs::Look::Kind::Link ? Difference::Kind::Link : Difference::Kind::NotAFile;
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
bool BytesDiffer(const Fs::FileWindow& archive, std::uint64_t offset, std::uint32_t size, int file, CompareBuffers& buffers,
                 Difference& difference)
{
    for (std::uint64_t done = 0; done < size;) {
        const std::size_t chunk = std::size_t(std::min<std::uint64_t>(buffers.Size(), size - done));
        const std::uint64_t at = offset + done;
        const bool inside = archive.mLength >= at && archive.mLength - at >= chunk;
        const ssize_t expected = inside ? Fs::ReadFullyAt(archive.mFd, buffers.Archive(), chunk, archive.mBase + at) : 0;
        const ssize_t got = Fs::ReadFully(file, buffers.Disk(), chunk);
        if (got < 0 || expected != ssize_t(chunk)) {
            difference.mKind = Difference::Kind::CannotRead;
            difference.mReason = got < 0 ? Fs::ErrorText(errno) : expected < 0 ? "the archive cannot be read: " + Fs::ErrorText(errno)
                                                                           : "the archive is cut short";
            return true;
        }
        // A file that shrank while it was read differs where it now ends.
        if (std::size_t(got) < chunk || std::memcmp(buffers.Archive(), buffers.Disk(), chunk) != 0) {
            const char* const begin = buffers.Archive();
            difference.mOffset = done + std::uint64_t(std::mismatch(begin, begin + got, buffers.Disk()).first - begin);
            return true;
        }
        done += chunk;
    }
    return false;
}

} // namespace

bool CompareFile(const Fs::FileWindow& archive, std::uint64_t offset, std::uint32_t size, int folder, const std::string& name,
                 const std::string& path, CompareBuffers& buffers, const DifferenceSink& report)
{
    Difference difference{Difference::Kind::Missing, path};
    const Fs::Look look = Fs::LookAt(folder, name.c_str());
    if (!SawFileOfSize(look, size, difference)) {
        report(difference);
        return true;
    }
    // Another user may swap the name between the look and the open: only the file looked at is read.
    const int file = Fs::OpenChecked(folder, name, Fs::Wanted::File, false, &look.mStatus, difference.mReason);
    if (file < 0) {
        difference.mKind = Difference::Kind::CannotRead;
        report(difference);
        return true;
    }
    const bool differs = BytesDiffer(archive, offset, size, file, buffers, difference);
    close(file);
    if (differs)
        report(difference);
    return differs;
}

} // namespace Zur::Vorn::Pak
