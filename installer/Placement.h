#pragma once

#include <string>

// Moves the item at expandedPath to destinationPath by rename without ever losing what stood
// there: an old destination is first moved aside to a free name beginning with asideStem
// (inside the staging directory, which the run removes at its end), and moved back if the new
// item cannot be put in its place. Throws boost::filesystem_error when the item was not placed;
// the old destination is then where it was.
void PlaceItem(const std::string& expandedPath, const std::string& destinationPath, const std::string& asideStem);
