#pragma once

#include "Pak/Manager.h"

#include <string>

// The copy buffer of ExtractFile, one for each thread, so that items can be extracted at once.
extern thread_local char gBuffer[1024];

// Copies the named entry of the archive to a file created anew as targetName inside the open
// folder, after whatever stood there (a file, a folder with its content, a link) was removed
// without following links.
// False when the archive holds no such entry (nothing is touched), or when the entry could
// not be copied in full (no partial file is left, and `problem`, if given, says why).
bool ExtractFile(Zur::Vorn::Pak::Manager& manager, const std::string& entryName, int folder, const std::string& targetName,
                 std::string* problem = nullptr);
