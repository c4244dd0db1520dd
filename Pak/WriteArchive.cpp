#include "Pak/WriteArchive.h"

#include "Pak/ErrorText.h"
#include "Pak/FileInfo.h"
#include "Pak/Header.h"
#include "Pak/OpenChecked.h"
#include "Pak/OutputFile.h"
#include "Pak/PathRules.h"
#include "Pak/ReadFully.h"

#include <boost/filesystem.hpp>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace Zur::Vorn::Pak {

namespace {

constexpr std::uint64_t gLargest32 = 0xFFFFFFFFu;
constexpr std::size_t gCopyBufferSize = 64 * 1024;

Outcome Validate(const std::vector<PackEntry>& entries, const std::string& within)
{
    std::uint64_t offset = TableSize(entries);
    for (const PackEntry& entry : entries) {
        const std::string where = within + entry.mName;
        if (entry.mName.empty())
            return Outcome::Failure(within.empty() ? "(archive)" : within, "an entry name is empty");
        if (entry.mName.find('\0') != std::string::npos)
            return Outcome::Failure(where, "the name holds a zero byte");
        if (HasParentComponent(entry.mName))
            return Outcome::Failure(where, "the name has a \"..\" component");
        if (entry.mSize > gLargest32)
            return Outcome::Failure(where, "larger than the format's 4 GiB limit for one entry");
        if (entry.mSize > 0 && offset > gLargest32)
            return Outcome::Failure(where, "its data would start beyond the format's 4 GiB offset limit");
        if (entry.mIsNested) {
            Outcome nested = Validate(entry.mNested, where + "/");
            if (!nested.Succeeded())
                return nested;
        }
        offset += entry.mSize;
    }
    return {};
}

class Writer {
public:
    explicit Writer(std::ostream& out) : mOut(out), mBuffer(new char[gCopyBufferSize]) {}

    Outcome Write(const std::vector<PackEntry>& entries)
    {
        Header header;
        std::memcpy(header.mSignature, gSignature, sizeof header.mSignature);
        header.mVersion = 1;
        header.mFileCount = std::uint32_t(entries.size());
        header.Write(mOut);
        std::uint64_t offset = TableSize(entries);
        for (const PackEntry& entry : entries) {
            FileInfo info;
            info.mPath = entry.mName;
            info.mOffset = entry.mSize > 0 ? std::uint32_t(offset) : 0;
            info.mSize = std::uint32_t(entry.mSize);
            info.Write(mOut);
            offset += entry.mSize;
        }
        for (const PackEntry& entry : entries) {
            Outcome written = entry.mIsNested ? Write(entry.mNested) : CopySource(entry);
            // A failed write shows in the stream's state; reading on would be in vain.
            if (!written.Succeeded() || !mOut.good())
                return written;
        }
        return {};
    }

private:
    Outcome CopySource(const PackEntry& entry)
    {
        if (entry.mSourcePath.empty())
            return {};
        // Another user may have swapped the name since it was collected: only the file that was
        // looked at then is read.
        struct stat seen {};
        if (entry.mSourceIdentity) {
            seen.st_dev = entry.mSourceIdentity->first;
            seen.st_ino = entry.mSourceIdentity->second;
        }
        std::string reason;
        const int file = OpenChecked(AT_FDCWD, entry.mSourcePath, Wanted::File, entry.mSourceMayBeLink,
                                     entry.mSourceIdentity ? &seen : nullptr, reason);
        if (file < 0)
            return Outcome::Failure(entry.mSourcePath, reason);
        Outcome copied = Copy(file, entry);
        close(file);
        return copied;
    }

    Outcome Copy(int file, const PackEntry& entry)
    {
        for (std::uint64_t remaining = entry.mSize; remaining > 0;) {
            const std::size_t chunk = std::size_t(std::min<std::uint64_t>(remaining, gCopyBufferSize));
            const ssize_t got = ReadFully(file, mBuffer.get(), chunk);
            if (got < 0)
                return Outcome::Failure(entry.mSourcePath, "cannot be read: " + ErrorText(errno));
            if (std::size_t(got) != chunk)
                return Outcome::Failure(entry.mSourcePath, "became shorter while being packed");
            mOut.write(mBuffer.get(), std::streamsize(chunk));
            remaining -= chunk;
        }
        char more = 0;
        const ssize_t got = ReadFully(file, &more, 1);
        if (got < 0)
            return Outcome::Failure(entry.mSourcePath, "cannot be read: " + ErrorText(errno));
        if (got > 0)
            return Outcome::Failure(entry.mSourcePath, "became longer while being packed");
        return {};
    }

    std::ostream& mOut;
    std::unique_ptr<char[]> mBuffer;
};

} // namespace

Outcome WriteArchive(std::ostream& out, const std::vector<PackEntry>& entries)
{
    Outcome valid = Validate(entries, "");
    if (!valid.Succeeded())
        return valid;
    return Writer(out).Write(entries);
}

Outcome CreateArchive(const std::string& archivePath, const std::vector<PackEntry>& entries)
{
    Outcome valid = Validate(entries, "");
    if (!valid.Succeeded())
        return valid;
    OutputFile out;
    std::string temporary;
    for (unsigned attempt = 0; !out.IsOpen(); ++attempt) {
        temporary = archivePath + ".tmp-" + std::to_string(::getpid()) + "-" + std::to_string(attempt);
        if (!out.Open(temporary, true) && (out.Error() != EEXIST || attempt >= 1000))
            return Outcome::Failure(archivePath, std::string("cannot create: ") + ErrorText(out.Error()));
    }
    Outcome written = Writer(out).Write(entries);
    if (!out.Close() && written.Succeeded())
        written = Outcome::Failure(archivePath, std::string("cannot write: ") + ErrorText(out.Error()));
    boost::system::error_code error;
    if (written.Succeeded()) {
        boost::filesystem::rename(temporary, archivePath, error);
        if (error)
            written = Outcome::Failure(archivePath, "cannot put in place: " + error.message());
    }
    if (!written.Succeeded())
        boost::filesystem::remove(temporary, error);
    return written;
}

} // namespace Zur::Vorn::Pak
