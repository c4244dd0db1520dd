#pragma once

#include "Fs/FolderEntry.h"
#include "Fs/MarkedFolder.h"

#include <string>
#include <vector>

namespace Zur::Vorn::Product {

// `zurpak remove` takes an item away by one rename into a new marked folder beside it, then
// removes it there. A remove killed in between leaves the item whole in that folder, judged to
// go; the next remove or zurinstall clears it. Both tools know such a folder by the rule here.

// A new folder beside the open destination to move its item aside into, made as zurinstall makes
// its staging folder, and its name in `name`.
Fs::MarkedFolder MakeRemoveAside(const Fs::FolderEntry& destination, std::string& name);

// One leftover of a killed remove beside a destination: its name in the destination's folder,
// and 0 when it was cleared or the errno of why not.
struct ClearedLeftover {
    std::string mName;
    int mError = 0;
};

// Clears what killed removes left beside the open destination: only a folder at a unique name of
// the destination's aside stem that a remove of this user's made (marked, private, without an
// access list) and that no run holds. Anything else at such a name may be anyone's, renamed
// there by whoever may write the folder, and is left whole.
std::vector<ClearedLeftover> ClearRemoveLeftovers(const Fs::FolderEntry& destination);

} // namespace Zur::Vorn::Product
