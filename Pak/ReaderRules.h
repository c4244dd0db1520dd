#pragma once

#include "Pak/Header.h"

#include <cstdint>

namespace Zur::Vorn::Pak {

// The two sets of rules by which the format is read. They differ on purpose, and every reader
// names the one it follows:
//
// - gArchiveReading, for looking entries up by name (Manager, which the installer takes its
//   items through; list; verify): only the current version, and the first record of a name is
//   the entry.
// - gExpansion, for making a tree of an archive (Expand, and ExpectedTree, which is what compare
//   and verify expect to find): any version, and records are written in file order, so the last
//   record of a name decides.
struct ReaderRules {
    bool mAnyVersion;
    bool mFirstRecordOfANameWins;

    bool Accepts(std::int32_t version) const { return mAnyVersion || version == gFormatVersion; }
};

constexpr ReaderRules gArchiveReading{false, true};
constexpr ReaderRules gExpansion{true, false};

} // namespace Zur::Vorn::Pak
