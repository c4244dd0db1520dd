#include "Pak/CollectTree.h"

#include "Pak/ErrorText.h"

#include <boost/filesystem.hpp>

#include <algorithm>
#include <cerrno>
#include <set>
#include <sys/stat.h>
#include <utility>

namespace Zur::Vorn::Pak {

namespace {

namespace fs = boost::filesystem;

class Collector {
public:
    Collector(bool dereference, std::vector<PackEntry>& entries) : mDereference(dereference), mEntries(entries) {}

    Outcome Directory(const std::string& path, const std::string& name)
    {
        struct stat info {};
        if (::stat(path.c_str(), &info) != 0)
            return Outcome::Failure(path, ErrorText(errno));
        const auto identity = std::make_pair(info.st_dev, info.st_ino);
        if (!mOpenDirectories.insert(identity).second)
            return Outcome::Failure(path, "links lead into a loop");
        std::vector<std::string> children;
        boost::system::error_code error;
        for (fs::directory_iterator it(path, error), end; !error && it != end; it.increment(error))
            children.push_back(it->path().filename().string());
        if (error)
            return Outcome::Failure(path, error.message());
        if (children.empty() && !name.empty())
            mEntries.push_back(PackEntry::Directory(name + "/"));
        for (const std::string& child : children) {
            Outcome outcome = Child(path + "/" + child, name.empty() ? child : name + "/" + child);
            if (!outcome.Succeeded())
                return outcome;
        }
        mOpenDirectories.erase(identity);
        return {};
    }

private:
    Outcome Child(const std::string& path, const std::string& name)
    {
        struct stat info {};
        if (::lstat(path.c_str(), &info) != 0)
            return Outcome::Failure(path, ErrorText(errno));
        if (S_ISLNK(info.st_mode)) {
            if (!mDereference)
                return Outcome::Failure(path, "is a symbolic link (store what it leads to with --dereference)");
            if (::stat(path.c_str(), &info) != 0)
                return Outcome::Failure(path, std::string("is a link that leads nowhere: ") + ErrorText(errno));
        }
        if (S_ISDIR(info.st_mode))
            return Directory(path, name);
        if (!S_ISREG(info.st_mode))
            return Outcome::Failure(path, "is not a regular file, a directory or a link");
        mEntries.push_back(PackEntry::File(name, path, std::uint64_t(info.st_size)));
        return {};
    }

    bool mDereference;
    std::vector<PackEntry>& mEntries;
    // The directories on the way down, to stop links that lead back up.
    std::set<std::pair<dev_t, ino_t>> mOpenDirectories;
};

} // namespace

Outcome CollectTree(const std::string& root, bool dereference, std::vector<PackEntry>& entries)
{
    entries.clear();
    Outcome outcome = Collector(dereference, entries).Directory(root, "");
    std::sort(entries.begin(), entries.end(), [](const PackEntry& a, const PackEntry& b) { return a.mName < b.mName; });
    return outcome;
}

} // namespace Zur::Vorn::Pak
