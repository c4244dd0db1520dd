/*
 * Loads an archive's table into a set ordered by path, then answers lookups from that set. The
 * stream that read the table also serves entry data through GetFile, so each call moves the one
 * shared position; Window instead describes the data's place in the file and leaves the stream
 * alone.
 */
#include "Pak/Manager.h"

#include "Pak/ReaderRules.h"
#include "Pak/TableReader.h"

#include <algorithm>

namespace Zur::Vorn::Pak {

Manager::Manager(const std::string& path) : mStream(path)
{
    ReadTable();
}

Manager::Manager(const Fs::FileWindow& window) : mStream(window)
{
    ReadTable();
}

void Manager::ReadTable()
{
    if (!mStream.good())
        return;
    TableReader reader(mStream);
    if (!reader.IsArchive() || !gArchiveReading.Accepts(reader.GetHeader().mVersion))
        return;
    // A damaged table ends where the damage begins; the entries read before it are served.
    static_assert(gArchiveReading.mFirstRecordOfANameWins,
                  "a set keeps the first of equal keys it is given");
    for (FileInfo record; reader.Next(record);)
        mFiles.insert(std::move(record));
    // Reading the table may leave the stream failed, and a seekg in GetFile would then do nothing.
    mStream.clear();
    mValid = true;
}

bool Manager::IsValid() const
{
    return mValid;
}

bool Manager::GetFile(const std::string& path, std::istream*& stream, unsigned int& size)
{
    const FileInfo* const entry = Find(path);
    if (!entry)
        return false;
    mStream.seekg(std::streamoff(entry->mOffset));
    stream = &mStream;
    size = entry->mSize;
    return true;
}

const FileInfo* Manager::Find(const std::string& path) const
{
    // The set compares paths only, so the key's offset and size can stay 0.
    FileInfo key;
    key.mPath = path;
    const auto found = mFiles.find(key);
    return found == mFiles.end() ? nullptr : &*found;
}

Fs::FileWindow Manager::Window(const FileInfo& entry) const
{
    const Fs::FileWindow archive = mStream.Window();
    // Past the archive's own window there is nothing to read.
    const std::uint64_t room =
        archive.mLength > entry.mOffset ? archive.mLength - entry.mOffset : 0;
    // With an archive of 100 bytes, an entry at offset 90 of size 20 gets a window of 10.
    return {archive.mFd, archive.mBase + entry.mOffset, std::min<std::uint64_t>(entry.mSize, room)};
}

void Manager::GetFilePaths(std::vector<std::string>& paths) const
{
    for (const FileInfo& info : mFiles)
        paths.push_back(info.mPath);
}

} // namespace Zur::Vorn::Pak
