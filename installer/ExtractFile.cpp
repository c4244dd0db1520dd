#include "ExtractFile.h"

#include "Fs/Durability.h"
#include "Fs/ErrorText.h"
#include "Fs/OutputFile.h"
#include "Fs/RemoveTree.h"
#include "Fs/WriteNewFile.h"

Zur::Vorn::Pak::Outcome ExtractFile(Zur::Vorn::Pak::Manager& manager, const std::string& entryName, int folder,
                                    const std::string& targetName)
{
    using Zur::Vorn::Pak::Outcome;
    std::istream* archive = nullptr;
    unsigned int size = 0;
    if (!manager.GetFile(entryName, archive, size))
        return Outcome::Failure(Outcome::Kind::Missing, targetName, "the archive holds no entry " + entryName);
    // Whatever stands at the target is removed, never followed, and the file is created anew,
    // so that no link, planted or left there, is ever written through.
    if (const int error = Zur::Vorn::Fs::RemoveTreeAt(folder, targetName))
        return Outcome::Failure(Outcome::Kind::CannotWrite, targetName, Zur::Vorn::Fs::ErrorText(error));
    Zur::Vorn::Fs::OutputFile target;
    target.FlushToDiskOnClose(Zur::Vorn::Fs::gFlushEachFile);
    const Zur::Vorn::Fs::NewFile file = Zur::Vorn::Fs::WriteNewFile(*archive, size, target, folder, targetName);
    // A seek on a failed stream does nothing; the next entry must find the stream usable.
    archive->clear();
    if (file.mError != 0)
        return Outcome::Failure(Outcome::Kind::CannotWrite, targetName, Zur::Vorn::Fs::ErrorText(file.mError));
    if (!file.mWhole)
        return Outcome::Failure(Outcome::Kind::CannotRead, targetName, "the entry is cut short in the archive");
    return {};
}
