#include "installer/ExtractFile.h"

#include "Fs/Durability.h"
#include "Fs/ErrorText.h"
#include "Fs/RemoveTree.h"
#include "Fs/ReuseFile.h"
#include "Fs/WriteNewFile.h"

namespace Zur::Vorn::Installer {

Pak::Outcome ExtractFile(Pak::Manager& manager, const std::string& entryName, int folder,
                         const std::string& targetName, const EarlierFile& earlier)
{
    using Pak::Outcome;
    const Pak::FileInfo* const entry = manager.Find(entryName);
    if (!entry)
        return Outcome::Failure(Outcome::Kind::Missing, targetName,
                                "the archive holds no entry " + entryName);
    const Fs::FileWindow window = manager.Window(*entry);
    // Whatever stands at the target is removed, never followed, and the file is created anew,
    // so that no link, planted or left there, is ever written through.
    if (const int error = Fs::RemoveTreeAt(folder, targetName))
        return Outcome::Failure(Outcome::Kind::CannotWrite, targetName, Fs::ErrorText(error));
    if (earlier.mFolder >= 0) {
        Fs::ReuseBuffers buffers;
        if (Fs::ReuseFile(earlier.mFolder, earlier.mName, window, 0, entry->mSize,
                          earlier.mNewFileMode, folder, targetName, buffers))
            return {};
    }
    // The entry's bytes go from the archive's file straight to the target: the window ends where
    // the entry or the archive does, so an entry cut short reads short.
    Fs::CopyBuffer buffer;
    buffer.FlushToDiskOnClose(Fs::gFlushEachFile);
    const Fs::NewFile file = Fs::WriteNewFile(window, 0, entry->mSize, buffer, folder, targetName);
    if (file.mError != 0)
        return Outcome::Failure(Outcome::Kind::CannotWrite, targetName, Fs::ErrorText(file.mError));
    if (!file.mWhole)
        return Outcome::Failure(Outcome::Kind::CannotRead, targetName,
                                "the entry is cut short in the archive");
    return {};
}

} // namespace Zur::Vorn::Installer
