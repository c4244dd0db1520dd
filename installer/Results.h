#pragma once

#include "Product/Layout.h"

#include <array>
#include <cstddef>

namespace Zur::Vorn::Installer {

// What a run reports of one failure: the code it exits with, the message it prints on standard
// output and the marker it adds to the log. The calling installer reads all three, and each must
// stay exactly as it is, "-VPA Extr Fail-" for dpm and "can't find rtas" included.
struct Result {
    int mCode;
    const char* mMessage;
    const char* mMarker;
};

// Each item's failures, in the order of the product layout (Product::gLayout): its entry could not
// be extracted from the archive, or the item is not found at its destination once placed.
struct ItemResults {
    Result mExtractionFailed;
    Result mNotFound;
};

constexpr std::array<ItemResults, Product::gItemCount> gItemResults = {{
    {{1, "Vpa extraction failed", "-Vpa Extr Fail-"}, {6, "can't find vpa", "-Vpa not found-"}},
    {{2, "Pak extraction failed", "-Pak Extr Fail-"}, {7, "can't find pak", "-Pak not found-"}},
    {{3, "Vst extraction failed", "-Vst Extr Fail-"}, {8, "can't find vst", "-Vst not found-"}},
    {{4, "Component extraction failed", "-Comp Extr Fail-"},
     {9, "can't find component", "-Comp not found-"}},
    {{5, "Dpm extraction failed", "-VPA Extr Fail-"}, {10, "can't find rtas", "-Dpm not found-"}},
}};

// The failures of the run as a whole.
// A destination did not open by the last pass of polling, or its folder could not be flushed.
constexpr Result gPollingFailed{11, "One or more file are not good", "-file(s) not good-"};
// The archive's path is too short for the staging folder's name to be cut from it.
constexpr Result gBadArchivePath{12, "Bad archive path", "-Bad archive path-"};
// No staging folder could be had, the staged items not flushed, or the run otherwise stopped.
constexpr Result gStagingFailed{13, "Staging failed", "-Staging Fail-"};

// A command line the run cannot go on with (an unknown option, too few arguments) exits with the
// code of a bad archive path, and touches nothing: no log, no message on standard output.
constexpr int gUsageError = gBadArchivePath.mCode;

// What the log holds until a failure is recorded, in place of a code: none of the results'.
constexpr int gNoFailureYet = 20;

namespace Guard {

constexpr std::size_t gResultCount = 2 * Product::gItemCount + 3;

constexpr std::array<Result, gResultCount> AllResults()
{
    std::array<Result, gResultCount> all{};
    std::size_t at = 0;
    for (const ItemResults& item : gItemResults) {
        all[at++] = item.mExtractionFailed;
        all[at++] = item.mNotFound;
    }
    all[at++] = gPollingFailed;
    all[at++] = gBadArchivePath;
    all[at++] = gStagingFailed;
    return all;
}

// Every result is written out, with a code of its own that is neither success (0) nor
// gNoFailureYet, so that the calling installer tells each from the others: an item added to the
// layout needs its own row and codes that no other result has.
constexpr bool EachResultIsItsOwn()
{
    const std::array<Result, gResultCount> all = AllResults();
    for (std::size_t one = 0; one < all.size(); ++one) {
        if (all[one].mCode <= 0 || all[one].mCode == gNoFailureYet || !all[one].mMessage ||
            !all[one].mMarker)
            return false;
        for (std::size_t other = one + 1; other < all.size(); ++other)
            if (all[one].mCode == all[other].mCode)
                return false;
    }
    return true;
}

} // namespace Guard

static_assert(Guard::EachResultIsItsOwn(),
              "every item of Product::gLayout and every failure of the run needs a result of its "
              "own, with a code no other result has");

} // namespace Zur::Vorn::Installer
