#pragma once

#include "Pak/Header.h"

#include <cstdint>

namespace Zur::Vorn::Pak {

// The two sets of rules by which the format is read. They differ on purpose, and every reader
// names the one it follows:
//
// - gArchiveReading, for looking entries up by name (Manager, which the installer takes its
//   items through, and verify, which judges by what the installer takes): only the current
//   version, and the first record of a name is the entry. list shows every record, but of an
//   archive this rule accepts.
// - gExpansion, for making a tree of an archive (Expand, and ExpectedTree, which is what compare
//   and verify expect to find): any version, and records are written in file order, so the last
//   record of a name decides.
//
// Accepts applies the version rule. Which record of a repeated name counts follows from how each
// reader reads (a set keeps the first of equal keys; a later file overwrites an earlier one), so
// it is no setting: each reader asserts it at compile time, and ExpectedTree picks by it.
struct ReaderRules {
    bool mAnyVersion;
    bool mFirstRecordOfANameWins;

    constexpr bool Accepts(std::int32_t version) const
    {
        return mAnyVersion || version == gFormatVersion;
    }
};

constexpr ReaderRules gArchiveReading{false, true};
constexpr ReaderRules gExpansion{true, false};

} // namespace Zur::Vorn::Pak
