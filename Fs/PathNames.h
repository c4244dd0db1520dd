#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace Zur::Vorn::Fs {

// The "/"-separated names of a path, one at a time and in order, the empty ones before, between
// and after slashes included: "" is one empty name, "/" two, "a//b/" four. Empty names are given,
// not skipped, since callers differ on them. The names are views into the path, which must
// outlive them.
class PathNames {
public:
    explicit PathNames(std::string_view path) : mPath(path) {}

    // Sets `name` to the next name; false once every name was given.
    bool Next(std::string_view& name);
    // The path up to the end of the name given last: the folder it names, as a path.
    std::string_view SoFar() const { return mPath.substr(0, mEnd); }

private:
    std::string_view mPath;
    // Where the next name starts, npos once the last one was given.
    std::size_t mStart = 0;
    std::size_t mEnd = 0;
};

// The path without the "/"s it ends in, so that its last name is the entry itself and not what
// a link there resolves to; "/" and "//" stay "/", which has no name before its slash.
std::string WithoutFinalSlash(std::string path);

// A path as the folder its last name stands in and that name: "." for a path without a slash,
// "/" for a name right below the root. The name is empty when the path ends in a slash.
struct FolderAndName {
    std::string mFolder;
    std::string mName;
};

FolderAndName SplitLastName(const std::string& path);

// The path of `below` inside the folder `folder` as the user gave it: never a doubled
// separator, and `folder` itself for an empty `below`.
std::string PathInside(const std::string& folder, const std::string& below);

} // namespace Zur::Vorn::Fs
