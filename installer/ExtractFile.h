#pragma once

#include "Pak/Manager.h"
#include "Pak/Outcome.h"

#include <string>

// Copies the named entry of the archive to a file created anew as targetName inside the open
// folder, after whatever stood there (a file, a folder with its content, a link) was removed
// without following links. Missing when the archive holds no such entry (nothing is touched);
// CannotWrite or CannotRead when the entry could not be copied in full (no partial file is
// left).
Zur::Vorn::Pak::Outcome ExtractFile(Zur::Vorn::Pak::Manager& manager, const std::string& entryName, int folder,
                                    const std::string& targetName);
