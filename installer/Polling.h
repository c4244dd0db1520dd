#pragma once

#include "ItemKind.h"

#include <array>
#include <string>

// Waits, 50 ms a pass and at most 200 passes, until every path has once opened for reading
// without following a link. False when some path still did not open after the last pass.
bool WaitUntilOpenable(const std::array<std::string, gItemCount>& paths);
