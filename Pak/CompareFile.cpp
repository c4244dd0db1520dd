#include "Pak/CompareFile.h"

#include "Pak/ErrorText.h"
#include "Pak/OpenChecked.h"
#include "Pak/ReadFully.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace Zur::Vorn::Pak {

namespace {

constexpr std::size_t gChunk = 64 * 1024;

} // namespace

bool CompareFile(InputFile& archive, std::uint64_t offset, std::uint32_t size, int folder, const std::string& name,
                 const std::string& path, const DifferenceSink& report)
{
    Difference difference{Difference::Kind::Missing, path};
    struct stat status {};
    if (fstatat(folder, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno != ENOENT) {
            difference.mKind = Difference::Kind::CannotRead;
            difference.mReason = ErrorText(errno);
        }
        report(difference);
        return true;
    }
    if (!S_ISREG(status.st_mode)) {
        difference.mKind = S_ISLNK(status.st_mode) ? Difference::Kind::Link : Difference::Kind::NotAFile;
        report(difference);
        return true;
    }
    difference.mKind = Difference::Kind::Differs;
    difference.mArchiveSize = size;
    difference.mDiskSize = std::uint64_t(status.st_size);
    if (difference.mDiskSize != size) {
        report(difference);
        return true;
    }
    // Another user may swap the name between the look and the open: only the file looked at is read.
    const int file = OpenChecked(folder, name, Wanted::File, false, &status, difference.mReason);
    if (file < 0) {
        difference.mKind = Difference::Kind::CannotRead;
        report(difference);
        return true;
    }
    const std::unique_ptr<char[]> expected(new char[gChunk]);
    const std::unique_ptr<char[]> found(new char[gChunk]);
    archive.clear();
    archive.seekg(std::streamoff(offset));
    bool differs = false;
    for (std::uint64_t done = 0; done < size && !differs;) {
        const std::size_t chunk = std::size_t(std::min<std::uint64_t>(gChunk, size - done));
        archive.read(expected.get(), std::streamsize(chunk));
        const ssize_t got = ReadFully(file, found.get(), chunk);
        if (got < 0 || std::size_t(archive.gcount()) != chunk) {
            difference.mKind = Difference::Kind::CannotRead;
            difference.mReason = got < 0 ? ErrorText(errno) : "the archive is cut short";
            differs = true;
            break;
        }
        // A file that shrank while it was read differs where it now ends.
        const char* const begin = expected.get();
        const std::size_t same = std::size_t(std::mismatch(begin, begin + got, found.get()).first - begin);
        if (same < chunk) {
            difference.mOffset = done + same;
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
