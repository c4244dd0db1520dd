#include "Pak/Expand.h"

#include "Pak/FileInfo.h"
#include "Pak/Header.h"
#include "Pak/InputFile.h"
#include "Pak/OutputFile.h"
#include "Pak/PathRules.h"

#include <boost/filesystem.hpp>

namespace Zur::Vorn::Pak {

namespace {

bool NamesDirectory(const std::string& path)
{
    return !path.empty() && path.back() == '/';
}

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

} // namespace

bool Expand(const std::string& pakPath, const std::string& destDir, ExpandReport* report)
{
    ExpandReport unused;
    ExpandReport& outcome = report ? *report : unused;
    namespace fs = boost::filesystem;

    // The table is read through one stream and the data through another, so that walking the
    // records in file order never throws away buffered data and vice versa.
    InputFile table(pakPath);
    if (!table.good())
        return false;
    Header header;
    header.Read(table);
    if (!table.good() || !header.HasSignature())
        return false;
    outcome.mIsArchive = true;
    InputFile data(pakPath, 128 * 1024);
    OutputFile output;
    // The parent directory last seen to exist; entries of one folder need one status query.
    fs::path knownParent;
    bool complete = true;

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
        const fs::path outputPath = fs::path(destDir) / info.mPath;
        const fs::path parent = outputPath.parent_path();
        if (!parent.empty() && parent != knownParent) {
            if (!fs::exists(fs::status(parent)))
                fs::create_directories(parent);
            knownParent = parent;
        }
        if (NamesDirectory(info.mPath))
            continue;

        data.seekg(std::streamoff(info.mOffset));
        const bool opened = output.Open(outputPath.string());
        const bool read = CopyEntry(data, output, info.mSize);
        const bool written = output.Close() && opened;
        if (!read) {
            if (opened) {
                boost::system::error_code ignored;
                fs::remove(outputPath, ignored);
            }
            outcome.mTruncated = true;
            outcome.mTruncatedAt = info.mPath;
            return false;
        }
        if (!written) {
            outcome.mUnwritten.push_back(info.mPath);
            complete = false;
        }
    }
    return complete;
}

} // namespace Zur::Vorn::Pak
