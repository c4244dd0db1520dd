#include "Pak/Expand.h"

#include "Pak/ErrorText.h"
#include "Pak/FileInfo.h"
#include "Pak/FolderWalk.h"
#include "Pak/Header.h"
#include "Pak/InputFile.h"
#include "Pak/OutputFile.h"
#include "Pak/PathRules.h"

#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <unistd.h>

namespace Zur::Vorn::Pak {

namespace {

// Copies size bytes in chunks of 4096. False when the archive came up short.
bool CopyEntry(std::istream& data, std::ostream& output, std::uint32_t size)
{
    char buffer[4096];
    while (size > 0) {
        const std::uint32_t chunk = size < sizeof buffer ? size : std::uint32_t(sizeof buffer);
        data.read(buffer, chunk);
        const std::streamsize got = data.gcount();
        if (got != std::streamsize(chunk))
            return false;
        output.write(buffer, got);
        size -= chunk;
    }
    return true;
}

// Creates the file anew: what stood at its name, a link or a hard link included, is removed
// first, so nothing that already stood there is ever written through. Returns 0 or an errno.
int CreateFresh(OutputFile& output, int folder, const std::string& name)
{
    if (output.CreateIn(folder, name))
        return 0;
    if (output.Error() != EEXIST)
        return output.Error();
    if (unlinkat(folder, name.c_str(), 0) != 0)
        return errno;
    return output.CreateIn(folder, name) ? 0 : output.Error();
}

// `dirLength` is the length of the destination's path, which bounds the names below it.
bool ExpandInto(const FileWindow& archive, FolderWalk& folders, std::size_t dirLength, ExpandReport& outcome)
{
    // The table is read through one stream and the data through another, so that walking the
    // records in file order never throws away buffered data and vice versa.
    InputFile table(archive);
    if (!table.good())
        return false;
    Header header;
    header.Read(table);
    if (!table.good() || !header.HasSignature())
        return false;
    outcome.mIsArchive = true;
    InputFile data(archive, 128 * 1024);
    OutputFile output;
    bool complete = true;
    const auto unwritten = [&](const std::string& path, const std::string& reason) {
        outcome.mUnwritten.push_back({path, reason});
        complete = false;
    };

    for (std::uint32_t index = 0; index < header.mFileCount; ++index) {
        FileInfo info;
        info.Read(table);
        if (table.fail()) {
            outcome.mTruncated = true;
            outcome.mTruncatedAt = info.mPath;
            return false;
        }
        if (HasParentComponent(info.mPath)) {
            outcome.mSkipped.push_back(info.mPath);
            continue;
        }
        // A tree deeper than a path can name could not be reached, nor removed, by path.
        if (dirLength + 1 + info.mPath.size() >= PATH_MAX) {
            unwritten(info.mPath, ErrorText(ENAMETOOLONG));
            continue;
        }
        // "name/", and "name/." or "." which name the same folder, are folder entries: each gets
        // its folder and no data.
        const std::string::size_type slash = info.mPath.rfind('/');
        const std::string name = slash == std::string::npos ? info.mPath : info.mPath.substr(slash + 1);
        std::string problem;
        const int folder = folders.Open(slash == std::string::npos ? std::string() : info.mPath.substr(0, slash), problem);
        if (folder < 0) {
            unwritten(info.mPath, problem);
            continue;
        }
        if (name.empty() || name == ".")
            continue;

        data.seekg(std::streamoff(info.mOffset));
        const int openError = CreateFresh(output, folder, name);
        const bool opened = openError == 0;
        const bool read = CopyEntry(data, output, info.mSize);
        const bool written = output.Close() && opened;
        if ((!read || !written) && opened)
            unlinkat(folder, name.c_str(), 0);
        if (!read) {
            outcome.mTruncated = true;
            outcome.mTruncatedAt = info.mPath;
            return false;
        }
        if (!written)
            unwritten(info.mPath, ErrorText(opened ? output.Error() : openError));
    }
    return complete;
}

} // namespace

bool Expand(const std::string& pakPath, const std::string& destDir, ExpandReport* report)
{
    const int archive = open(pakPath.c_str(), O_RDONLY | O_CLOEXEC);
    if (archive < 0)
        return false;
    bool complete = false;
    try {
        complete = Expand(FileWindow{archive}, destDir, report);
    } catch (...) {
        close(archive);
        throw;
    }
    close(archive);
    return complete;
}

bool Expand(const FileWindow& archive, const std::string& destDir, ExpandReport* report)
{
    ExpandReport unused;
    FolderWalk folders(destDir);
    return ExpandInto(archive, folders, destDir.size(), report ? *report : unused);
}

bool Expand(const FileWindow& archive, int parent, const std::string& name, const std::string& path,
            ExpandReport* report)
{
    ExpandReport unused;
    FolderWalk folders(parent, name);
    return ExpandInto(archive, folders, path.size(), report ? *report : unused);
}

} // namespace Zur::Vorn::Pak
