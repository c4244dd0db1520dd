#pragma once

#include "Product/Layout.h"

#include <array>

namespace Zur::Vorn::Installer {

// What the run reports for each item, in the order of the product layout.
struct ItemKind {
    const char* mExtractionMessage;
    const char* mExtractionMarker;
    const char* mNotFoundMessage;
    const char* mNotFoundMarker;
};

// The messages and markers are read by the calling installer and must stay exactly as they are,
// "-VPA Extr Fail-" for dpm and "can't find rtas" included.
constexpr std::array<ItemKind, Product::gItemCount> gItemKinds = {{
    {"Vpa extraction failed", "-Vpa Extr Fail-", "can't find vpa", "-Vpa not found-"},
    {"Pak extraction failed", "-Pak Extr Fail-", "can't find pak", "-Pak not found-"},
    {"Vst extraction failed", "-Vst Extr Fail-", "can't find vst", "-Vst not found-"},
    {"Component extraction failed", "-Comp Extr Fail-", "can't find component", "-Comp not found-"},
    {"Dpm extraction failed", "-VPA Extr Fail-", "can't find rtas", "-Dpm not found-"},
}};

// Extraction failures are codes 1 to 5, not-found failures 6 to 10, in kind order.
constexpr int ExtractionCode(std::size_t kind)
{
    return int(kind) + 1;
}
constexpr int NotFoundCode(std::size_t kind)
{
    return int(kind) + 6;
}

} // namespace Zur::Vorn::Installer
