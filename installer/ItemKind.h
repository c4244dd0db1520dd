#pragma once

#include <array>

// The five items of a product, in the order every step of a run treats them.
struct ItemKind {
    const char* mExtension;
    // Nested archives are expanded into a bundle tree; the pak item is placed as it is.
    bool mNested;
    const char* mExtractionMessage;
    const char* mExtractionMarker;
    const char* mNotFoundMessage;
    const char* mNotFoundMarker;
};

constexpr std::size_t gItemCount = 5;

// The messages and markers are read by the calling installer and must stay exactly as they are,
// "-VPA Extr Fail-" for dpm and "can't find rtas" included.
constexpr std::array<ItemKind, gItemCount> gItemKinds = {{
    {".vpa", true, "Vpa extraction failed", "-Vpa Extr Fail-", "can't find vpa", "-Vpa not found-"},
    {".pak", false, "Pak extraction failed", "-Pak Extr Fail-", "can't find pak", "-Pak not found-"},
    {".vst", true, "Vst extraction failed", "-Vst Extr Fail-", "can't find vst", "-Vst not found-"},
    {".component", true, "Component extraction failed", "-Comp Extr Fail-", "can't find component", "-Comp not found-"},
    {".dpm", true, "Dpm extraction failed", "-VPA Extr Fail-", "can't find rtas", "-Dpm not found-"},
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
