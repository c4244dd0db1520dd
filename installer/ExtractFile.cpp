#include "ExtractFile.h"

#include "Pak/OutputFile.h"

#include <boost/filesystem.hpp>

#include <cstring>

char gBuffer[1024];

namespace {

// Reads count bytes into gBuffer and writes them out; false when the archive came up short.
bool CopyChunk(std::istream& archive, std::ostream& target, std::streamsize count)
{
    archive.read(gBuffer, count);
    if (archive.gcount() != count)
        return false;
    target.write(gBuffer, count);
    return true;
}

} // namespace

bool ExtractFile(Zur::Vorn::Pak::Manager& manager, const std::string& entryName, const std::string& targetPath,
                 std::string* problem)
{
    namespace fs = boost::filesystem;
    std::istream* archive = nullptr;
    unsigned int size = 0;
    if (!manager.GetFile(entryName, archive, size))
        return false;
    if (fs::exists(fs::status(targetPath)))
        fs::remove_all(targetPath);

    Zur::Vorn::Pak::OutputFile target;
    const bool opened = target.Open(targetPath);
    bool read = opened;
    for (; read && size >= sizeof gBuffer; size -= sizeof gBuffer)
        read = CopyChunk(*archive, target, sizeof gBuffer);
    if (read && size > 0)
        read = CopyChunk(*archive, target, size);
    const bool written = target.Close() && opened;
    const bool complete = read && written;
    if (!complete && problem)
        *problem = !written ? std::strerror(target.Error()) : "the entry is cut short in the archive";
    // A seek on a failed stream does nothing; the next entry must find the stream usable.
    archive->clear();
    if (!complete && opened) {
        boost::system::error_code ignored;
        fs::remove(targetPath, ignored);
    }
    return complete;
}
