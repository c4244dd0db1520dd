#pragma once

#include "Pak/Manager.h"
#include "Pak/Outcome.h"

#include <string>
#include <sys/types.h>

namespace Zur::Vorn::Installer {

// A file of an earlier installation that may stand in for the new one (Fs/ReuseFile.h): the
// open folder it stands in (-1 for none), its name there, and the mode a new file gets.
struct EarlierFile {
    int mFolder = -1;
    std::string mName;
    mode_t mNewFileMode = 0644;
};

// Copies the named entry of the archive to a file created anew as targetName inside the open
// folder, after whatever stood there (a file, a folder with its content, a link) was removed
// without following links. Missing when the archive holds no such entry (nothing is touched);
// CannotWrite or CannotRead when the entry could not be copied in full (no partial file is
// left). With `earlier`, the earlier file is taken instead of a new one where it holds exactly
// the entry's bytes and nobody else could have made or changed it.
Pak::Outcome ExtractFile(Pak::Manager& manager, const std::string& entryName, int folder,
                         const std::string& targetName, const EarlierFile& earlier = {});

} // namespace Zur::Vorn::Installer
