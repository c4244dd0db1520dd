#include "Pak/Manager.h"

#include "Pak/Header.h"

#include <algorithm>

namespace Zur::Vorn::Pak {

Manager::Manager(const std::string& path) : mStream(path)
{
    ReadTable();
}

Manager::Manager(const FileWindow& window) : mStream(window)
{
    ReadTable();
}

void Manager::ReadTable()
{
    if (!mStream.good())
        return;
    Header header;
    header.Read(mStream);
    if (!mStream.good() || !header.HasSignature() || header.mVersion != 1)
        return;
    Parse(header.mFileCount);
    // A damaged table fails the stream; entries read before the damage are served all the same.
    mStream.clear();
    mValid = true;
}

bool Manager::IsValid() const
{
    return mValid;
}

void Manager::Parse(unsigned int count)
{
    for (unsigned int index = 0; index < count; ++index) {
        FileInfo info;
        info.Read(mStream);
        // A record the file does not supply in full ends the table.
        if (mStream.fail())
            return;
        // The first record of a path wins.
        mFiles.insert(std::move(info));
    }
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

bool Manager::GetWindow(const std::string& path, FileWindow& window) const
{
    FileInfo key;
    key.mPath = path;
    const auto found = mFiles.find(key);
    if (found == mFiles.end())
        return false;
    const FileWindow archive = mStream.Window();
    window.mFd = archive.mFd;
    window.mBase = archive.mBase + found->mOffset;
    // Past the archive's own window there is nothing to read.
    const std::uint64_t room = archive.mLength > found->mOffset ? archive.mLength - found->mOffset : 0;
    window.mLength = std::min<std::uint64_t>(found->mSize, room);
    return true;
}

void Manager::GetFilePaths(std::vector<std::string>& paths) const
{
    for (const FileInfo& info : mFiles)
        paths.push_back(info.mPath);
}

} // namespace Zur::Vorn::Pak
