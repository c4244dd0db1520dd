#include "Pak/CollectTree.h"

#include "Fs/Descriptor.h"
#include "Fs/ErrorText.h"
#include "Fs/ListFolder.h"
#include "Fs/LookAt.h"
#include "Fs/OpenChecked.h"
#include "Fs/TrustedPath.h"

#include <algorithm>
#include <cerrno>
#include <memory>
#include <set>
#include <sys/stat.h>
#include <utility>

namespace Zur::Vorn::Pak {

namespace {

// Walks the tree from folder descriptors, each folder opened from the one it stands in, so that
// what is collected is what was looked at even when another user swaps names in the tree.
class Collector {
public:
    Collector(bool dereference, std::vector<PackEntry>& entries)
        : mDereference(dereference), mEntries(entries)
    {
    }

    // The root's path is the caller's, opened by the trusted walk: it may pass through links, or
    // be one, only as the link rule allows. The root stays open for the entries, which are opened
    // from it again when the archive is written.
    Outcome Root(const std::string& path)
    {
        Fs::Opened folder = Fs::OpenTrusted(path, Fs::Wanted::Folder);
        if (!folder)
            return Outcome::Failure(Outcome::Kind::CannotRead, path, folder.mProblem);
        mTree = std::make_shared<const SourceTree>(std::move(folder.mFd), mDereference);
        return Directory(mTree->Fd(), path, "");
    }

private:
    // Collects what the open folder holds; the descriptor stays the caller's.
    Outcome Directory(int folder, const std::string& path, const std::string& name)
    {
        struct stat info {};
        if (fstat(folder, &info) != 0)
            return Outcome::Failure(Outcome::Kind::CannotRead, path, Fs::ErrorText(errno));
        const auto identity = std::make_pair(info.st_dev, info.st_ino);
        if (!mOpenDirectories.insert(identity).second)
            return Outcome::Failure(Outcome::Kind::CannotRead, path, "links lead into a loop");
        std::vector<std::string> children;
        if (const int error = Fs::ListFolder(folder, [&](const char* child, Fs::ListedType) {
                children.emplace_back(child);
                return 0;
            }))
            return Outcome::Failure(Outcome::Kind::CannotRead, path, Fs::ErrorText(error));
        if (children.empty() && !name.empty())
            mEntries.push_back(PackEntry::Directory(name + "/"));
        for (const std::string& child : children) {
            Outcome outcome =
                Child(folder, child, path + "/" + child, name.empty() ? child : name + "/" + child);
            if (!outcome.Succeeded())
                return outcome;
        }
        mOpenDirectories.erase(identity);
        return {};
    }

    Outcome Child(int folder, const std::string& child, const std::string& path,
                  const std::string& name)
    {
        const Fs::Look look = Fs::LookAt(folder, child.c_str());
        if (look.mKind == Fs::Look::Kind::None)
            return Outcome::Failure(Outcome::Kind::CannotRead, path, Fs::ErrorText(look.mError));
        if (look.mKind == Fs::Look::Kind::Link) {
            if (!mDereference)
                return Outcome::Failure(
                    Outcome::Kind::CannotRead, path,
                    "is a symbolic link (store what it leads to with --dereference)");
            return Link(folder, child, path, name);
        }
        const struct stat& info = look.mStatus;
        if (look.mKind == Fs::Look::Kind::Folder) {
            const Fs::Opened subfolder =
                Fs::OpenChecked(folder, child, Fs::Wanted::Folder, false, &info);
            if (!subfolder)
                return Outcome::Failure(Outcome::Kind::CannotRead, path, subfolder.mProblem);
            return Directory(subfolder.mFd.Get(), path, name);
        }
        if (look.mKind != Fs::Look::Kind::File)
            return Outcome::Failure(Outcome::Kind::CannotRead, path,
                                    "is not a regular file, a folder or a link");
        Add(name, path, info, false);
        return {};
    }

    // The tree belongs to whoever made it, often another user than the run's: its link, or one
    // on the way to where a link leads, is followed only by the trusted walk, as the link rule
    // allows, and what it leads to is what the walk opened, opened before it is looked at.
    Outcome Link(int folder, const std::string& child, const std::string& path,
                 const std::string& name)
    {
        const Fs::Opened opened = Fs::OpenTrustedAt(folder, child, Fs::Wanted::Any);
        if (!opened) {
            // The walk refuses a link it may not follow with ELOOP and words of its own; a loop of
            // links, with the system's.
            if (opened.mError == ELOOP && opened.mProblem != Fs::ErrorText(ELOOP))
                return Outcome::Failure(Outcome::Kind::CannotRead, path, opened.mProblem);
            return Outcome::Failure(Outcome::Kind::CannotRead, path,
                                    "is a link that leads nowhere: " + opened.mProblem);
        }
        const struct stat& info = opened.mStatus;
        if (S_ISDIR(info.st_mode))
            return Directory(opened.mFd.Get(), path, name);
        if (!S_ISREG(info.st_mode))
            return Outcome::Failure(Outcome::Kind::CannotRead, path,
                                    "is not a regular file, a folder or a link");
        Add(name, path, info, true);
        return {};
    }

    void Add(const std::string& name, const std::string& path, const struct stat& info, bool link)
    {
        PackEntry entry = PackEntry::File(name, path, std::uint64_t(info.st_size));
        entry.mSourceTree = mTree;
        entry.mSourceInTree = name;
        entry.mSourceIdentity = std::make_pair(info.st_dev, info.st_ino);
        entry.mSourceMayBeLink = link;
        mEntries.push_back(std::move(entry));
    }

    bool mDereference;
    std::vector<PackEntry>& mEntries;
    std::shared_ptr<const SourceTree> mTree;
    // The directories on the way down, to stop links that lead back up.
    std::set<std::pair<dev_t, ino_t>> mOpenDirectories;
};

} // namespace

Outcome CollectTree(const std::string& root, bool dereference, std::vector<PackEntry>& entries)
{
    entries.clear();
    Outcome outcome = Collector(dereference, entries).Root(root);
    std::sort(entries.begin(), entries.end(),
              [](const PackEntry& a, const PackEntry& b) { return a.mName < b.mName; });
    return outcome;
}

} // namespace Zur::Vorn::Pak
