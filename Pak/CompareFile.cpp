#include "Pak/CompareFile.h"

#include "Pak/ErrorText.h"
#include "Pak/LookAt.h"
#include "Pak/OpenChecked.h"
#include "Pak/ReadFully.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Zur::Vorn::Pak {

bool CompareFile(const FileWindow& archive, std::uint64_t offset, std::uint32_t size, int folder, const std::string& name,
                 const std::string& path, CompareBuffers& buffers, const DifferenceSink& report)
{
    Difference difference{Difference::Kind::Missing, path};
    const Look look = LookAt(folder, name.c_str());
    if (look.mKind == Look::Kind::None) {
        if (look.mError != ENOENT) {
            difference.mKind = Difference::Kind::CannotRead;
            difference.mReason = ErrorText(look.mError);
        }
        report(difference);
        return true;
    }
    if (look.mKind != Look::Kind::File) {
        difference.mKind = look.mKind == Look::Kind::Link ? Difference::Kind::Link : Difference::Kind::NotAFile;
        report(difference);
        return true;
    }
    difference.mKind = Difference::Kind::Differs;
    difference.mArchiveSize = size;
    difference.mDiskSize = std::uint64_t(look.mStatus.st_size);
    if (difference.mDiskSize != size) {
        report(difference);
        return true;
    }
    // Another user may swap the name between the look and the open: only the file looked at is read.
    const int file = OpenChecked(folder, name, Wanted::File, false, &look.mStatus, difference.mReason);
    if (file < 0) {
        difference.mKind = Difference::Kind::CannotRead;
        report(difference);
        return true;
    }
    bool differs = false;
    for (std::uint64_t done = 0; done < size && !differs;) {
        const std::size_t chunk = std::size_t(std::min<std::uint64_t>(buffers.Size(), size - done));
        const std::uint64_t at = offset + done;
        const bool inside = archive.mLength >= at && archive.mLength - at >= chunk;
        const ssize_t expected = inside ? ReadFullyAt(archive.mFd, buffers.Archive(), chunk, archive.mBase + at) : 0;
        const ssize_t got = ReadFully(file, buffers.Disk(), chunk);
        if (got < 0 || expected != ssize_t(chunk)) {
            difference.mKind = Difference::Kind::CannotRead;
            difference.mReason = got < 0 ? ErrorText(errno) : expected < 0 ? "the archive cannot be read: " + ErrorText(errno)
                                                                           : "the archive is cut short";
            differs = true;
            break;
        }
        // A file that shrank while it was read differs where it now ends.
        if (std::size_t(got) < chunk || std::memcmp(buffers.Archive(), buffers.Disk(), chunk) != 0) {
            const char* const begin = buffers.Archive();
            difference.mOffset = done + std::uint64_t(std::mismatch(begin, begin + got, buffers.Disk()).first - begin);
            differs = true;
        }
        done += chunk;
    }
    close(file);
    if (differs)
        report(difference);
    return differs;
}

} // namespace Zur::Vorn::Pak
