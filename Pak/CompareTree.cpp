#include "Pak/CompareTree.h"

#include "Pak/CompareFile.h"
#include "Pak/ErrorText.h"
#include "Pak/FileInfo.h"
#include "Pak/Header.h"
#include "Pak/OpenChecked.h"
#include "Pak/PathRules.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <dirent.h>
#include <fcntl.h>
#include <map>
#include <set>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace Zur::Vorn::Pak {

namespace {

struct Expected {
    bool mFolder;
    std::uint32_t mOffset;
    std::uint32_t mSize;
};

// Entries by their path below the folder, with the folders their names imply.
using ExpectedTree = std::map<std::string, Expected>;

// The components of an entry's path as the file system resolves them: empty and "."
// components name the folder they stand in.
std::vector<std::string> Components(const std::string& path)
{
    std::vector<std::string> components;
    std::string::size_type start = 0;
    while (start <= path.size()) {
        std::string::size_type end = path.find('/', start);
        if (end == std::string::npos)
            end = path.size();
        std::string component = path.substr(start, end - start);
        if (!component.empty() && component != ".")
            components.push_back(std::move(component));
        start = end + 1;
    }
    return components;
}

std::string Join(const std::vector<std::string>& components, std::size_t count)
{
    std::string path;
    for (std::size_t index = 0; index < count; ++index)
        path += (index ? "/" : "") + components[index];
    return path;
}

// Reads the table as Expand walks it and works out the tree it makes. Returns the damage that
// keeps Expand from making it in full, or nothing.
std::string ReadExpectedTree(InputFile& archive, std::uint64_t base, std::uint64_t length, std::size_t dirLength,
                             ExpectedTree& tree)
{
    archive.clear();
    archive.seekg(std::streamoff(base));
    Header header;
    header.Read(archive);
    if (!archive.good() || length < Header::GetSize() || !header.HasSignature())
        return "not an archive";
    std::uint64_t position = Header::GetSize();
    for (std::uint32_t index = 0; index < header.mFileCount; ++index) {
        FileInfo info;
        info.Read(archive);
        const std::uint64_t start = position;
        position += info.GetSize();
        if (archive.fail() || position > length) {
            // Read from a file of `length` bytes, the name would end where the file does.
            if (length - start < info.mPath.size())
                info.mPath.resize(std::size_t(length - start));
            return "cut short at entry \"" + info.mPath + "\"";
        }
        if (HasParentComponent(info.mPath))
            continue;
        const std::string cannot = "cannot write entry \"" + info.mPath + "\": ";
        if (dirLength + 1 + info.mPath.size() >= PATH_MAX)
            return cannot + ErrorText(ENAMETOOLONG);
        const std::string::size_type slash = info.mPath.rfind('/');
        const bool folderEntry = info.mPath.back() == '/' || info.mPath.compare(slash == std::string::npos ? 0 : slash + 1, std::string::npos, ".") == 0;
        // An empty entry reads nothing, wherever its offset points.
        if (!folderEntry && info.mSize > 0 && std::uint64_t(info.mOffset) + info.mSize > length)
            return "cut short at entry \"" + info.mPath + "\"";
        const std::vector<std::string> components = Components(info.mPath);
        const std::size_t folders = folderEntry ? components.size() : components.size() - 1;
        for (std::size_t count = 1; count <= folders; ++count) {
            const auto placed = tree.insert({Join(components, count), {true, 0, 0}}).first;
            if (!placed->second.mFolder)
                return cannot + Join(components, count) + " is a file";
        }
        if (folderEntry)
            continue;
        Expected& file = tree.insert({Join(components, components.size()), {false, 0, 0}}).first->second;
        if (file.mFolder)
            return cannot + "a folder stands at its name";
        file.mOffset = info.mOffset;
        file.mSize = info.mSize;
    }
    return "";
}

// The folders below the compared one, each opened from the one before and never through a link,
// from the descriptor of the compared folder: what is walked is the folder that was looked at, even
// when another user swaps its name. The folder opened last stays open, since the entries of one
// folder come together.
class FolderChain {
public:
    explicit FolderChain(int root) : mRoot(root) {}
    ~FolderChain()
    {
        Forget();
        close(mRoot);
    }
    FolderChain(const FolderChain&) = delete;
    FolderChain& operator=(const FolderChain&) = delete;

    // The folder that the "/"-separated path names below the compared one; it stays the chain's.
    // On failure -1, with `problem` saying which step failed and why.
    int Open(const std::string& folders, std::string& problem)
    {
        if (mLast >= 0 && folders == mLastFolders)
            return mLast;
        Forget();
        int folder = mRoot;
        for (std::string::size_type start = 0; start < folders.size();) {
            std::string::size_type end = folders.find('/', start);
            if (end == std::string::npos)
                end = folders.size();
            std::string reason;
            const int child = OpenChecked(folder, folders.substr(start, end - start), Wanted::Folder, false, nullptr, reason);
            if (folder != mRoot)
                close(folder);
            if (child < 0) {
                problem = folders.substr(0, end) + ": " + reason;
                return -1;
            }
            folder = child;
            start = end + 1;
        }
        mLastFolders = folders;
        mLast = folder;
        return folder;
    }

private:
    void Forget()
    {
        if (mLast >= 0 && mLast != mRoot)
            close(mLast);
        mLast = -1;
    }

    int mRoot;
    std::string mLastFolders;
    int mLast = -1;
};

class TreeComparer {
public:
    // Takes the descriptor of the compared folder.
    TreeComparer(InputFile& archive, std::uint64_t base, const ExpectedTree& tree, int root, const DifferenceSink& report)
        : mArchive(archive), mBase(base), mTree(tree), mWalk(root), mReport(report)
    {
    }

    void Compare()
    {
        std::string problem;
        ReportExtras(mWalk.Open("", problem), ".", "", nullptr);
        for (const auto& [path, expected] : mTree) {
            if (Blocked(path))
                continue;
            const std::string::size_type slash = path.rfind('/');
            const std::string parent = slash == std::string::npos ? std::string() : path.substr(0, slash);
            const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
            const int folder = mWalk.Open(parent, problem);
            if (folder < 0) {
                // Something changed below the folder while it was compared.
                Report(Difference::Kind::CannotRead, path, problem);
                mBlocked.insert(path);
            } else if (expected.mFolder) {
                CompareFolder(folder, name, path);
            } else {
                CompareFile(mArchive, mBase + expected.mOffset, expected.mSize, folder, name, path, mReport);
            }
        }
    }

private:
    bool Blocked(const std::string& path) const
    {
        for (std::string::size_type slash = path.find('/'); slash != std::string::npos; slash = path.find('/', slash + 1))
            if (mBlocked.count(path.substr(0, slash)))
                return true;
        return false;
    }

    void Report(Difference::Kind kind, const std::string& path, const std::string& reason = "")
    {
        Difference difference{kind, path};
        difference.mReason = reason;
        mReport(difference);
    }

    void CompareFolder(int parent, const std::string& name, const std::string& path)
    {
        struct stat status {};
        if (fstatat(parent, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) {
            if (errno == ENOENT)
                Report(Difference::Kind::Missing, path);
            else
                Report(Difference::Kind::CannotRead, path, ErrorText(errno));
        } else if (S_ISLNK(status.st_mode)) {
            Report(Difference::Kind::Link, path);
        } else if (!S_ISDIR(status.st_mode)) {
            Report(Difference::Kind::NotAFolder, path);
        } else {
            ReportExtras(parent, name, path, &status);
            return;
        }
        mBlocked.insert(path);
    }

    // Everything in the folder that the archive does not hold, when it is still the folder that
    // `seen` saw; what is inside an extra folder is not looked at.
    void ReportExtras(int parent, const std::string& name, const std::string& path, const struct stat* seen)
    {
        std::string reason;
        const int folder = OpenChecked(parent, name, Wanted::Folder, false, seen, reason);
        DIR* const listing = folder < 0 ? nullptr : fdopendir(folder);
        if (!listing) {
            Report(Difference::Kind::CannotRead, path, folder < 0 ? reason : ErrorText(errno));
            if (folder >= 0)
                close(folder);
            mBlocked.insert(path);
            return;
        }
        std::vector<std::string> extras;
        while (const dirent* entry = readdir(listing)) {
            const std::string child = entry->d_name;
            if (child == "." || child == "..")
                continue;
            const std::string childPath = path.empty() ? child : path + "/" + child;
            if (!mTree.count(childPath))
                extras.push_back(childPath);
        }
        closedir(listing);
        std::sort(extras.begin(), extras.end());
        for (const std::string& extra : extras)
            Report(Difference::Kind::Extra, extra);
    }

    InputFile& mArchive;
    std::uint64_t mBase;
    const ExpectedTree& mTree;
    FolderChain mWalk;
    const DifferenceSink& mReport;
    std::set<std::string> mBlocked;
};

} // namespace

TreeComparison CompareTree(InputFile& archive, std::uint64_t base, std::uint64_t length, const std::string& dir,
                           bool dirMayBeLink, const DifferenceSink& report)
{
    TreeComparison comparison;
    ExpectedTree tree;
    comparison.mDamage = ReadExpectedTree(archive, base, length, dir.size(), tree);
    if (!comparison.mDamage.empty())
        return comparison;
    const DifferenceSink counted = [&](const Difference& difference) {
        ++comparison.mDifferences;
        report(difference);
    };
    Difference top{Difference::Kind::Missing, ""};
    struct stat status {};
    const int error = (dirMayBeLink ? stat(dir.c_str(), &status) : lstat(dir.c_str(), &status)) == 0 ? 0 : errno;
    // Expansion makes the folder only for an entry to go in it.
    if (error == ENOENT && tree.empty())
        return comparison;
    if (error != 0 || !S_ISDIR(status.st_mode)) {
        if (error != 0 && error != ENOENT) {
            top.mKind = Difference::Kind::CannotRead;
            top.mReason = ErrorText(error);
        } else if (error == 0) {
            top.mKind = S_ISLNK(status.st_mode) ? Difference::Kind::Link : Difference::Kind::NotAFolder;
        }
        counted(top);
        return comparison;
    }
    // Only the folder that the look saw is compared: the name may have been swapped since.
    const int root = OpenChecked(AT_FDCWD, dir, Wanted::Folder, dirMayBeLink, &status, top.mReason);
    if (root < 0) {
        top.mKind = Difference::Kind::CannotRead;
        counted(top);
        return comparison;
    }
    TreeComparer(archive, base, tree, root, counted).Compare();
    return comparison;
}

} // namespace Zur::Vorn::Pak
