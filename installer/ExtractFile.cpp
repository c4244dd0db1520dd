#include "ExtractFile.h"

#include "Pak/OutputFile.h"

#include <boost/filesystem.hpp>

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

bool ExtractFile(Zur::Vorn::Pak::Manager& manager, const std::string& entryName, const std::string& targetPath)
{
    namespace fs = boost::filesystem;
    std::istream* archive = nullptr;
    unsigned int size = 0;
    if (!manager.GetFile(entryName, archive, size))
        return false;
    if (fs::exists(fs::status(targetPath)))
        fs::remove_all(targetPath);

    Zur::Vorn::Pak::OutputFile target;
    bool complete = target.Open(targetPath);
    for (; complete && size >= sizeof gBuffer; size -= sizeof gBuffer)
        complete = CopyChunk(*archive, target, sizeof gBuffer);
    if (complete && size > 0)
        complete = CopyChunk(*archive, target, size);
    const bool opened = target.IsOpen();
    complete = target.Close() && complete;
    // A seek on a failed stream does nothing; the next entry must find the stream usable.
    archive->clear();
    if (!complete && opened) {
        boost::system::error_code ignored;
        fs::remove(targetPath, ignored);
    }
    return complete;
}
