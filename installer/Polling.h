#pragma once

#include "Product/Layout.h"

#include "Fs/FolderEntry.h"

#include <array>

namespace Zur::Vorn::Installer {

// Waits, 50 ms a pass and at most 200 passes, until every destination has once opened for
// reading as a file or a folder, by the trusted walk (a link followed only as its rule allows)
// and without blocking. True only when every one had opened by the 199th pass: the 200th ends
// polling as a failure whatever it finds.
bool WaitUntilOpenable(const std::array<Fs::FolderEntry, Product::gItemCount>& destinations);

} // namespace Zur::Vorn::Installer
