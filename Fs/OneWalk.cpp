#include "Fs/OneWalk.h"

#include "Fs/PathNames.h"
#include "Fs/TrustedPath.h"

#include <cerrno>
#include <cstddef>
#include <string_view>
#include <vector>

namespace Zur::Vorn::Fs {

namespace {

// The names the walk takes, with where each ends in the path: empty names and "." are no step.
struct Step {
    std::string_view mName;
    std::size_t mEnd;
};

std::vector<Step> Steps(const std::string& path)
{
    std::vector<Step> steps;
    PathNames names(path);
    for (std::string_view name; names.Next(name);)
        if (!name.empty() && name != ".")
            steps.push_back({name, names.SoFar().size()});
    return steps;
}

// What is left of the path after its first `taken` steps, without the slashes before it.
std::string Rest(const std::string& path, const std::vector<Step>& steps, std::size_t taken)
{
    std::string rest = path.substr(steps[taken - 1].mEnd);
    rest.erase(0, rest.find_first_not_of('/'));
    return rest;
}

Opened Failed(const Opened& shared)
{
    return Opened{Descriptor(), shared.mError, shared.mProblem};
}

} // namespace

OneWalk OpenByOneWalk(const std::string& folder, const std::string& path, Wanted pathWanted)
{
    const std::vector<Step> folderSteps = Steps(folder);
    const std::vector<Step> pathSteps = Steps(path);
    const bool sameStart =
        (!folder.empty() && folder[0] == '/') == (!path.empty() && path[0] == '/');
    std::size_t shared = 0;
    while (sameStart && shared < folderSteps.size() && shared + 1 < pathSteps.size() &&
           folderSteps[shared].mName == pathSteps[shared].mName)
        ++shared;
    OneWalk walk;
    if (shared == 0) {
        walk.mFolder = OpenTrusted(folder, Wanted::Folder);
        walk.mPath = OpenTrusted(path, pathWanted);
        return walk;
    }
    // The shared way is walked as the folder's own path is, its last name a folder.
    Opened common =
        OpenTrusted(folder.substr(0, folderSteps[shared - 1].mEnd) + "/", Wanted::Folder);
    if (!common) {
        walk.mFolder = Failed(common);
        walk.mPath = Failed(common);
        return walk;
    }
    walk.mPath = OpenTrustedAt(common.mFd.Get(), Rest(path, pathSteps, shared), pathWanted);
    walk.mFolder = shared == folderSteps.size()
                       ? std::move(common)
                       : OpenTrustedAt(common.mFd.Get(), Rest(folder, folderSteps, shared) + "/",
                                       Wanted::Folder);
    return walk;
}

} // namespace Zur::Vorn::Fs
