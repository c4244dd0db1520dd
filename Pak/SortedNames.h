#pragma once

#include <cstddef>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace Zur::Vorn::Pak {

// Distinct names in byte-wise order, lent without a copy: each a pointer to a name ended by its
// zero, as a table holds it, in memory that outlives the list. A table of a million names is lent
// for eight bytes a name, where a set of strings would hold each anew.
class SortedNames {
public:
    // The names must be distinct and in byte-wise order.
    explicit SortedNames(std::vector<const char*> names) : mNames(std::move(names)) {}
    // The names of the set, which must outlive the list.
    static SortedNames Of(const std::set<std::string>& names);

    std::size_t Size() const { return mNames.size(); }
    std::string_view At(std::size_t index) const { return mNames[index]; }
    bool Contains(std::string_view name) const;

private:
    std::vector<const char*> mNames;
};

} // namespace Zur::Vorn::Pak
