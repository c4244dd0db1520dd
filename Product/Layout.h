#pragma once

#include <array>
#include <cstddef>
#include <string>

namespace Zur::Vorn::Product {

// One of the five items of a product.
struct ItemLayout {
    const char* mName;
    const char* mExtension;
    // A bundle is a folder tree, carried in the product archive as a nested archive; the pak
    // item is a plain file, carried as it is.
    bool mBundle;
};

constexpr std::size_t gItemCount = 5;

// The items, in the order every tool treats them.
constexpr std::array<ItemLayout, gItemCount> gLayout = {{
    {"vpa", ".vpa", true},
    {"pak", ".pak", false},
    {"vst", ".vst", true},
    {"component", ".component", true},
    {"dpm", ".dpm", true},
}};

// The item's entry in the product archive: "Example.vpa.pak", "Example.pak".
inline std::string EntryName(const std::string& baseName, const ItemLayout& item)
{
    return baseName + item.mExtension + (item.mBundle ? ".pak" : "");
}

// The name the item is installed under, after its destination prefix: "Example.vpa".
inline std::string InstalledName(const std::string& baseName, const ItemLayout& item)
{
    return baseName + item.mExtension;
}

} // namespace Zur::Vorn::Product
