#include "ExtractFile.h"

#include "Pak/ErrorText.h"
#include "Pak/OutputFile.h"
#include "Pak/RemoveTree.h"

#include <unistd.h>

thread_local char gBuffer[1024];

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

bool ExtractFile(Zur::Vorn::Pak::Manager& manager, const std::string& entryName, int folder, const std::string& targetName,
                 std::string* problem)
{
    std::istream* archive = nullptr;
    unsigned int size = 0;
    if (!manager.GetFile(entryName, archive, size))
        return false;
    // Whatever stands at the target is removed, never followed, and the file is created anew,
    // so that no link, planted or left there, is ever written through.
    if (const int error = Zur::Vorn::Pak::RemoveTreeAt(folder, targetName)) {
        if (problem)
            *problem = Zur::Vorn::Pak::ErrorText(error);
        return false;
    }

    Zur::Vorn::Pak::OutputFile target;
    const bool opened = target.CreateIn(folder, targetName);
    bool read = opened;
    for (; read && size >= sizeof gBuffer; size -= sizeof gBuffer)
        read = CopyChunk(*archive, target, sizeof gBuffer);
    if (read && size > 0)
        read = CopyChunk(*archive, target, size);
    const bool written = target.Close() && opened;
    const bool complete = read && written;
    if (!complete && problem)
        *problem = !written ? Zur::Vorn::Pak::ErrorText(target.Error()) : "the entry is cut short in the archive";
    // A seek on a failed stream does nothing; the next entry must find the stream usable.
    archive->clear();
    if (!complete && opened)
        unlinkat(folder, targetName.c_str(), 0);
    return complete;
}
