#include "Pak/CollectTree.h"

#include "Fs/Descriptor.h"
#include "Fs/ErrorText.h"
#include "Fs/ListFolder.h"
#include "Fs/LookAt.h"
#include "Fs/OpenChecked.h"
#include "Fs/TrustedPath.h"

#include <algorithm>
#include <cerrno>
#include <iterator>
#include <map>
#include <memory>
#include <set>
#include <sys/stat.h>
#include <utility>

namespace Zur::Vorn::Pak {

namespace {

void Append(std::vector<std::string>& to, std::vector<std::string>& from)
{
    to.insert(to.end(), std::make_move_iterator(from.begin()), std::make_move_iterator(from.end()));
}

// Walks the tree from folder descriptors, each folder opened from the one it stands in, so that
// what is collected is what was looked at even when another user swaps names in the tree.
class Collector {
public:
    Collector(const CollectOptions& options, std::vector<PackEntry>& entries,
              TreeCollection& collection)
        : mOptions(options), mEntries(entries), mCollection(collection)
    {
    }

    // The root's path is the caller's, opened by the trusted walk: it may pass through links, or
    // be one, only as the link rule allows. The root stays open for the entries, which are opened
    // from it again when the archive is written.
    void Root(const std::string& path)
    {
        Fs::Opened folder = Fs::OpenTrusted(path, Fs::Wanted::Folder);
        if (!folder)
            return Problem(path, folder.mProblem);
        mTree = std::make_shared<const SourceTree>(std::move(folder.mFd), mOptions.mDereference);
        Directory(mTree->Fd(), path, "");
        for (auto& [file, paths] : mLinkedFiles)
            if (paths.size() > 1)
                Append(mCollection.mHardLinks, paths);
        std::sort(mCollection.mHardLinks.begin(), mCollection.mHardLinks.end());
    }

private:
    void Problem(const std::string& path, const std::string& reason)
    {
        mCollection.mProblems.push_back(Outcome::Failure(Outcome::Kind::CannotRead, path, reason));
    }

    // Collects what the open folder holds, in name order; the descriptor stays the caller's.
    void Directory(int folder, const std::string& path, const std::string& name)
    {
        struct stat info {};
        if (fstat(folder, &info) != 0)
            return Problem(path, Fs::ErrorText(errno));
        const auto identity = std::make_pair(info.st_dev, info.st_ino);
        if (!mOpenDirectories.insert(identity).second)
            return Problem(path, "links lead into a loop");
        std::vector<std::string> children;
        if (const int error = Fs::ListFolder(folder, [&](const char* child, Fs::ListedType) {
                if (!mOptions.mExcluded.Excludes(child))
                    children.emplace_back(child);
                return 0;
            })) {
            mOpenDirectories.erase(identity);
            return Problem(path, Fs::ErrorText(error));
        }
        std::sort(children.begin(), children.end());
        if (children.empty() && !name.empty())
            mEntries.push_back(PackEntry::Directory(name + "/"));
        for (const std::string& child : children)
            Child(folder, child, path + "/" + child, name.empty() ? child : name + "/" + child);
        mOpenDirectories.erase(identity);
    }

    void Child(int folder, const std::string& child, const std::string& path,
               const std::string& name)
    {
        const Fs::Look look = Fs::LookAt(folder, child.c_str());
        if (look.mKind == Fs::Look::Kind::None)
            return Problem(path, Fs::ErrorText(look.mError));
        if (look.mKind == Fs::Look::Kind::Link) {
            if (!mOptions.mDereference)
                return Problem(path,
                               "is a symbolic link (store what it leads to with --dereference)");
            return Link(path, name);
        }
        const struct stat& info = look.mStatus;
        if (look.mKind == Fs::Look::Kind::Folder) {
            const Fs::Opened subfolder =
                Fs::OpenChecked(folder, child, Fs::Wanted::Folder, false, &info);
            if (!subfolder)
                return Problem(path, subfolder.mProblem);
            return Directory(subfolder.mFd.Get(), path, name);
        }
        if (look.mKind != Fs::Look::Kind::File)
            return Problem(path, "is not a regular file, a folder or a link");
        Add(name, path, info, false);
    }

    // The tree belongs to whoever made it, often another user than the run's: its link, or one
    // on the way to where a link leads, is followed only by the trusted walk, as the link rule
    // allows, from the tree's root, which the walk knows again wherever it meets it; what it
    // leads to is what the walk opened, opened before it is looked at.
    void Link(const std::string& path, const std::string& name)
    {
        const Fs::Opened opened =
            Fs::OpenTrustedAt(mTree->Fd(), name, Fs::Wanted::Any,
                              mOptions.mFollowOutside ? Fs::gWalkAsIs : Fs::gEndBelowStart);
        if (!opened) {
            // The walk refuses a link it may not follow with ELOOP and words of its own; a loop of
            // links, with the system's.
            if (opened.mError == ELOOP && opened.mProblem != Fs::ErrorText(ELOOP))
                return Problem(path, opened.mProblem);
            if (opened.mError == EXDEV)
                return Problem(path, "is a symbolic link that leads outside the tree (store what "
                                     "it leads to with --follow-outside)");
            return Problem(path, "is a link that leads nowhere: " + opened.mProblem);
        }
        const struct stat& info = opened.mStatus;
        if (!S_ISDIR(info.st_mode) && !S_ISREG(info.st_mode))
            return Problem(path, "is not a regular file, a folder or a link");
        mCollection.mLinksFollowed.push_back(path);
        if (!S_ISDIR(info.st_mode))
            return Add(name, path, info, true);
        ++mBelowLinks;
        Directory(opened.mFd.Get(), path, name);
        --mBelowLinks;
    }

    void Add(const std::string& name, const std::string& path, const struct stat& info, bool link)
    {
        PackEntry entry = PackEntry::File(name, path, std::uint64_t(info.st_size));
        entry.mSourceTree = mTree;
        entry.mSourceInTree = name;
        entry.mSourceIdentity = std::make_pair(info.st_dev, info.st_ino);
        entry.mSourceMayBeLink = link;
        mEntries.push_back(std::move(entry));
        if ((info.st_mode & (S_IXUSR | S_IXGRP | S_IXOTH)) != 0)
            mCollection.mExecutables.push_back(path);
        // A file reached through a symbolic link is said as one; another name of it is not.
        if (info.st_nlink > 1 && !link && mBelowLinks == 0)
            mLinkedFiles[std::make_pair(info.st_dev, info.st_ino)].push_back(path);
    }

    const CollectOptions& mOptions;
    std::vector<PackEntry>& mEntries;
    TreeCollection& mCollection;
    std::shared_ptr<const SourceTree> mTree;
    // The directories on the way down, to stop links that lead back up.
    std::set<std::pair<dev_t, ino_t>> mOpenDirectories;
    // How many followed links to folders the walk stands below.
    int mBelowLinks = 0;
    // The paths of each file with more than one link, as the tree's own folders reach it.
    std::map<std::pair<dev_t, ino_t>, std::vector<std::string>> mLinkedFiles;
};

} // namespace

void TreeCollection::Add(TreeCollection other)
{
    mProblems.insert(mProblems.end(), std::make_move_iterator(other.mProblems.begin()),
                     std::make_move_iterator(other.mProblems.end()));
    Append(mExecutables, other.mExecutables);
    Append(mHardLinks, other.mHardLinks);
    Append(mLinksFollowed, other.mLinksFollowed);
}

TreeCollection CollectTree(const std::string& root, const CollectOptions& options,
                           std::vector<PackEntry>& entries)
{
    entries.clear();
    TreeCollection collection;
    Collector(options, entries, collection).Root(root);
    std::sort(entries.begin(), entries.end(),
              [](const PackEntry& a, const PackEntry& b) { return a.mName < b.mName; });
    return collection;
}

} // namespace Zur::Vorn::Pak
