#pragma once

#include "Product/Layout.h"

#include <array>
#include <cstddef>
#include <string>

namespace Zur::Vorn::Product {

// The bytes the staging folder's name cuts off the end of the archive's path: the archive's file
// name is expected to be that long.
constexpr std::size_t gArchiveNameLength = 7;

// The arguments of a run: the archive, the base name, then a prefix for each item in layout order.
constexpr std::size_t gArgumentCount = 2 + gItemCount;

struct ItemPaths {
    std::string mEntryName;
    std::string mStagedPath;
    std::string mExpandedPath;
    std::string mDestinationPath;
    // The expanded item's name inside the staging folder, through which it is reached.
    std::string mExpandedName;
};

// Every string of a run, formed by plain concatenation of its arguments: nothing is inserted,
// normalised or resolved.
struct PathPlan {
    std::string mArchivePath;
    std::string mBaseName;
    std::array<std::string, gItemCount> mPrefixes;
    std::string mLogPath;
    std::string mStagingDir;
    std::array<ItemPaths, gItemCount> mItems;

    // The arguments, the destinations and the log path; the prefixes are in layout order.
    static PathPlan FromArguments(const std::string& archivePath, const std::string& baseName,
                                  const std::array<std::string, gItemCount>& prefixes);
    // The same from a command line, argv[1] to argv[gArgumentCount].
    static PathPlan FromArguments(char** argv);
    // The staging folder and the names inside it. False when the archive path is shorter
    // than the gArchiveNameLength bytes its file name is expected to have.
    bool FormStaging();
    // The names inside the staging folder, for the one the run made, which may stand
    // beside mStagingDir under a name of its own.
    void UseStaging(const std::string& stagingDir);
};

} // namespace Zur::Vorn::Product
