/*
 * Splits and joins paths purely as text, without asking the file system, so links and ".." stay as
 * they are written.
 */
#include "Fs/PathNames.h"

namespace Zur::Vorn::Fs {

bool PathNames::Next(std::string_view& name)
{
    if (mStart == std::string_view::npos)
        return false;
    const std::size_t slash = mPath.find('/', mStart);
    mEnd = slash == std::string_view::npos ? mPath.size() : slash;
    name = mPath.substr(mStart, mEnd - mStart);
    // For "a/" the slash at 1 sets mStart to 2, the path's size, so the next call still gives the
    // empty last name before npos ends the walk.
    mStart = slash == std::string_view::npos ? std::string_view::npos : slash + 1;
    return true;
}

std::string WithoutFinalSlash(std::string path)
{
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    return path;
}

FolderAndName SplitLastName(const std::string& path)
{
    const std::string::size_type slash = path.rfind('/');
    if (slash == std::string::npos)
        return {".", path};
    return {slash == 0 ? "/" : path.substr(0, slash), path.substr(slash + 1)};
}

std::string PathInside(const std::string& folder, const std::string& below)
{
    if (below.empty())
        return folder;
    return folder + (folder.empty() || folder.back() == '/' ? "" : "/") + below;
}

} // namespace Zur::Vorn::Fs
