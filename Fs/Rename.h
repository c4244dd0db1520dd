#pragma once

#include <string>

namespace Zur::Vorn::Fs {

// The renames that plain rename cannot make, by each system's own call: each returns 0 or an
// errno, and one that NotSupportedHere (Fs/Unsupported.h) says the system or file system lacks.

// Swaps the two names in one step, so that each always names one of the two.
// renameat2(RENAME_EXCHANGE) on Linux, renameatx_np(RENAME_SWAP) on macOS.
[[nodiscard]] int Exchange(int fromFolder, const std::string& from, int toFolder,
                           const std::string& to);

// Moves `from` to a name where nothing stands, failing with EEXIST when something is there
// (put there meanwhile by another run, say) instead of replacing it.
// renameat2(RENAME_NOREPLACE) on Linux, renameatx_np(RENAME_EXCL) on macOS.
[[nodiscard]] int RenameNoReplace(int fromFolder, const std::string& from, int toFolder,
                                  const std::string& to);

} // namespace Zur::Vorn::Fs
