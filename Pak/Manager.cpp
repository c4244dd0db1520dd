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
    // A damaged table ends where the damage begins; entries read before it are served all the
    // same.
    static_assert(gArchiveReading.mFirstRecordOfANameWins,
                  "a set keeps the first of equal keys it is given");
    for (TableRecord record; reader.Next(record);)
        mFiles.insert(FileInfo{std::move(record.mName), record.mOffset, record.mSize});
    mStream.clear();
    mValid = true;
}

bool Manager::IsValid() const
{
    return mValid;
}
bool Manager::GetFile(const std::string& path, std::istream*& stream, unsigned int& size)
{
    FileInfo key;
    key.mPath = path;
    const auto found = mFiles.find(key);
    if (found == mFiles.end())
        return false;
    mStream.seekg(std::streamoff(found->mOffset));
    stream = &mStream;
    size = found->mSize;
    return true;
}

bool Manager::GetWindow(const std::string& path, Fs::FileWindow& window) const
{
    FileInfo key;
    key.mPath = path;
    const auto found = mFiles.find(key);
    if (found == mFiles.end())
        return false;
    const Fs::FileWindow archive = mStream.Window();
    window.mFd = archive.mFd;
    window.mBase = archive.mBase + found->mOffset;
    // Past the archive's own window there is nothing to read.
    const std::uint64_t room =
        archive.mLength > found->mOffset ? archive.mLength - found->mOffset : 0;
    window.mLength = std::min<std::uint64_t>(found->mSize, room);
    return true;
}

void Manager::GetFilePaths(std::vector<std::string>& paths) const
{
    for (const FileInfo& info : mFiles)
        paths.push_back(info.mPath);
}

} // namespace Zur::Vorn::Pak
