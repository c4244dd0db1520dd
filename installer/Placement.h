#pragma once

#include <string>

struct PlacementOutcome {
    bool mPlaced = false;
    // Why the item was not placed.
    std::string mProblem;
    // Where the earlier item is when it could be moved aside but not back; empty otherwise.
    std::string mKeptAt;
};

// Moves the item at expandedPath to destinationPath by rename without ever losing what stood
// there: an old destination (a link counts as what stands there and is moved itself, never
// followed) is first moved aside to a free name beginning with asideStem, inside the staging
// directory, and moved back if the new item cannot be put in its place. When even that fails,
// the outcome says where the earlier item is, and the caller must keep it there.
PlacementOutcome PlaceItem(const std::string& expandedPath, const std::string& destinationPath, const std::string& asideStem);
