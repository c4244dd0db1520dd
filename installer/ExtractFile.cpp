#include "ExtractFile.h"

#include "Pak/ErrorText.h"
#include "Pak/OutputFile.h"
#include "Pak/RemoveTree.h"
#include "Pak/WriteNewFile.h"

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
    const Zur::Vorn::Pak::NewFile file = Zur::Vorn::Pak::WriteNewFile(*archive, size, target, folder, targetName);
    if (!file.Written() && problem)
        *problem = file.mError != 0 ? Zur::Vorn::Pak::ErrorText(file.mError) : "the entry is cut short in the archive";
    // A seek on a failed stream does nothing; the next entry must find the stream usable.
    archive->clear();
    return file.Written();
}
