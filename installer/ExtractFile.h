#pragma once

#include "Pak/Manager.h"

#include <string>

// The copy buffer of ExtractFile.
extern char gBuffer[1024];

// Copies the named entry of the archive to targetPath, replacing whatever stood there.
// False when the archive holds no such entry (nothing is touched), or when the entry could
// not be copied in full (no partial file is left, and `problem`, if given, says why).
// Filesystem errors while removing the old target propagate as boost::filesystem_error.
bool ExtractFile(Zur::Vorn::Pak::Manager& manager, const std::string& entryName, const std::string& targetPath,
                 std::string* problem = nullptr);
