#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace Zur::Vorn::Pak {

// The names a tool leaves out of what it packs or compares, with all they hold: each pattern is
// matched as fnmatch(3) matches it without flags ("*" and "?" match any byte, "/" and a leading
// "." too), against one name of a folder, never against a path, as tar's and rsync's users
// expect of "--exclude .DS_Store" and "--exclude '._*'".
class NameFilter {
public:
    NameFilter() = default;
    explicit NameFilter(std::vector<std::string> patterns) : mPatterns(std::move(patterns)) {}

    bool Excludes(const std::string& name) const;
    // Whether any name of the "/"-separated path is excluded.
    bool ExcludesAnyOf(std::string_view path) const;

private:
    std::vector<std::string> mPatterns;
};

} // namespace Zur::Vorn::Pak
