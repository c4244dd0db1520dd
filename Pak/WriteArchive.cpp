#include "Pak/WriteArchive.h"

#include "Pak/ErrorText.h"
#include "Pak/FileInfo.h"
#include "Pak/Header.h"
#include "Pak/InputFile.h"
#include "Pak/OutputFile.h"
#include "Pak/PathRules.h"

#include <boost/filesystem.hpp>

#include <cerrno>
#include <cstring>
#include <memory>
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
        InputFile in(entry.mSourcePath);
        if (!in.good())
            return Outcome::Failure(entry.mSourcePath, ErrorText(errno));
        for (std::uint64_t remaining = entry.mSize; remaining > 0;) {
            const std::size_t chunk = std::size_t(std::min<std::uint64_t>(remaining, gCopyBufferSize));
            in.read(mBuffer.get(), std::streamsize(chunk));
            if (in.gcount() != std::streamsize(chunk))
                return Outcome::Failure(entry.mSourcePath, in.bad() ? "cannot be read" : "became shorter while being packed");
            mOut.write(mBuffer.get(), std::streamsize(chunk));
            remaining -= chunk;
        }
        if (in.peek() != std::istream::traits_type::eof())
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
