#include "Pak/CompareTree.h"

#include "Pak/CompareFile.h"
#include "Fs/Descriptor.h"
#include "Fs/ErrorText.h"
#include "Fs/FolderEntry.h"
#include "Fs/ListFolder.h"
#include "Fs/LookAt.h"
#include "Fs/OpenChecked.h"
#include "Fs/PathNames.h"
#include "Fs/TrustedPath.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace Zur::Vorn::Pak {

namespace {

// Folders deeper than this below the top of the walk are closed, and opened again from the
// nearest one still open when the walk comes back to them: a tree as deep as a path allows
// must not run out of descriptors.
constexpr std::size_t gOpenFolders = 16;

// Whether a look where the archive has a folder saw one; if not, `difference` says what it saw.
bool IsFolderThere(const Fs::Look& look, Difference& difference)
{
    switch (look.mKind) {
    case Fs::Look::Kind::Folder:
        return true;
    case Fs::Look::Kind::None:
        difference.mKind =
            look.mError == ENOENT ? Difference::Kind::Missing : Difference::Kind::CannotRead;
        if (look.mError != ENOENT)
            difference.mProblem = Fs::ErrorText(look.mError);
        return false;
    case Fs::Look::Kind::Link:
        difference.mKind = Difference::Kind::Link;
        return false;
    case Fs::Look::Kind::File:
    case Fs::Look::Kind::Other:
        break;
    }
    difference.mKind = Difference::Kind::NotAFolder;
    return false;
}

std::string Join(const std::string& folder, std::string_view name)
{
    return folder.empty() ? std::string(name) : folder + "/" + std::string(name);
}

// Opens the compared folder as the tool that writes it reaches it: the folders on the way by the
// trusted walk, and its own name either never followed (as the installer places an item) or, with
// `mayBeLink`, followed as the walk's link rule allows (as extract takes the folder). None, with
// `difference` saying what stands there instead, when it cannot be compared.
Fs::Descriptor OpenCompared(const std::string& dir, bool mayBeLink, struct stat& status,
                            Difference& difference)
{
    const auto failed = [&](int error, const std::string& problem) {
        difference.mKind =
            error == ENOENT ? Difference::Kind::Missing : Difference::Kind::CannotRead;
        if (error != ENOENT)
            difference.mProblem = problem;
        return Fs::Descriptor();
    };
    const Fs::FolderEntry entry(Fs::WithoutFinalSlash(dir));
    if (entry.Folder() < 0)
        return failed(entry.Error(), entry.Problem());
    const std::string& name = entry.Name();
    const bool itself = name.empty() || name == "." || name == "..";
    const Fs::Look look = itself ? Fs::Look{} : Fs::LookAt(entry.Folder(), name.c_str());
    if (itself || (mayBeLink && look.mKind == Fs::Look::Kind::Link)) {
        Fs::Opened folder = Fs::OpenTrusted(dir, Fs::Wanted::Folder);
        if (!folder) {
            // A link the walk followed to something else than a folder.
            if (folder.mError == ENOTDIR && !itself) {
                difference.mKind = Difference::Kind::NotAFolder;
                return {};
            }
            return failed(folder.mError, folder.mProblem);
        }
        status = folder.mStatus;
        return std::move(folder.mFd);
    }
    if (!IsFolderThere(look, difference))
        return {};
    // Only the folder that the look saw is compared: the name may have been swapped since.
    Fs::Opened folder =
        Fs::OpenChecked(entry.Folder(), name, Fs::Wanted::Folder, false, &look.mStatus);
    if (!folder) {
        difference.mKind = Difference::Kind::CannotRead;
        difference.mProblem = std::move(folder.mProblem);
        return {};
    }
    status = look.mStatus;
    return std::move(folder.mFd);
}

class TreeComparer {
public:
    TreeComparer(const ExpectedTree& tree, const Fs::FileWindow& archive,
                 const DifferenceSink& report, const CompareOptions& options)
        : mTree(tree), mArchive(archive), mReport(report), mOptions(options)
    {
    }

    TreeComparer(const TreeComparer&) = delete;
    TreeComparer& operator=(const TreeComparer&) = delete;

    // Compares the folder, which `status` describes.
    void Compare(Fs::Descriptor root, const struct stat& status)
    {
        if (!Push("", "", std::move(root), status))
            return;
        std::string blocked;
        bool isBlocked = false;
        for (std::size_t node = 0; node < mTree.Size(); ++node) {
            const std::string_view path = mTree.Path(node);
            if ((isBlocked && Below(path, blocked)) || mOptions.mExcluded.ExcludesAnyOf(path))
                continue;
            isBlocked = false;
            while (mStack.size() > 1 && !Below(path, mStack.back().mPath))
                Finish();
            // The folders on the way that the walk is not in yet, then the node itself.
            std::size_t start = mStack.back().mPath.empty() ? 0 : mStack.back().mPath.size() + 1;
            for (std::size_t slash;
                 !isBlocked && (slash = path.find('/', start)) != std::string_view::npos;
                 start = slash + 1)
                if (!EnterFolder(path.substr(start, slash - start), path.substr(0, slash)))
                    blocked = path.substr(0, slash), isBlocked = true;
            if (isBlocked)
                continue;
            const std::string_view name = path.substr(start);
            if (mTree.IsFolder(node)) {
                if (!EnterFolder(name, path))
                    blocked = path, isBlocked = true;
                continue;
            }
            const int folder = Parent();
            if (folder < 0) {
                blocked = mStack.back().mPath, isBlocked = true;
                continue;
            }
            ExtrasBefore(name);
            mName.assign(name);
            if (mOptions.mFollowLinks &&
                Fs::LookAt(folder, mName.c_str()).mKind == Fs::Look::Kind::Link)
                CompareLinkedFile(folder, node, path);
            else
                CompareFile(mArchive, mTree.Offset(node), mTree.DataSize(node), folder,
                            mStack.back().mOthersMayLink, mName, path, mBuffers, mReport);
        }
        while (!mStack.empty())
            Finish();
    }

private:
    struct Folder {
        // Below the compared folder, and its name in the folder before it.
        std::string mPath;
        std::string mName;
        Fs::Descriptor mFd;
        dev_t mDevice = 0;
        ino_t mInode = 0;
        // What it holds that the archive does not, sorted, and how many of them were reported.
        std::vector<std::string> mExtras;
        std::size_t mReported = 0;
        bool mLost = false;
        // Whether another user may put a link in it, so that its files are read only as the
        // hard-link rule allows (Fs/OpenChecked.h).
        bool mOthersMayLink = true;
        // Reached through a link of that name, which the trusted walk followed.
        bool mThroughLink = false;
    };

    // What a link the trusted walk followed, or would not, comes to where the archive has a file
    // or a folder: none, with the difference reported, when it cannot be compared.
    Fs::Descriptor Followed(int parent, const std::string& name, std::string_view path,
                            Fs::Wanted wanted)
    {
        Fs::Opened opened = Fs::OpenTrustedAt(parent, name, wanted, Fs::gCheckHardLinks);
        if (opened)
            return std::move(opened.mFd);
        Difference difference{Difference::Kind::CannotRead, std::string(path)};
        difference.mProblem = opened.mProblem;
        if (opened.mError == ENOTDIR)
            difference.mKind = Difference::Kind::NotAFolder;
        else if (opened.mError == EPERM)
            difference.mKind = Difference::Kind::OthersHardLink;
        // A link that leads nowhere, or that the walk's rule refuses, is no more than a link.
        else if (opened.mError == ENOENT || opened.mError == ELOOP)
            difference.mKind = Difference::Kind::Link;
        mReport(difference);
        return {};
    }

    void CompareLinkedFile(int folder, std::size_t node, std::string_view path)
    {
        Fs::Descriptor file = Followed(folder, mName, path, Fs::Wanted::Any);
        if (file)
            CompareOpenedFile(mArchive, mTree.Offset(node), mTree.DataSize(node), std::move(file),
                              path, mBuffers, mReport);
    }

    static bool Below(std::string_view path, std::string_view folder)
    {
        return folder.empty() || (path.size() > folder.size() && path[folder.size()] == '/' &&
                                  path.substr(0, folder.size()) == folder);
    }

    void Report(Difference::Kind kind, std::string_view path, const std::string& reason = "")
    {
        Difference difference{kind, std::string(path)};
        difference.mProblem = reason;
        mReport(difference);
    }

    // The extra names of the folder the walk is in that sort before `name`, reported.
    void ExtrasBefore(std::string_view name)
    {
        Folder& folder = mStack.back();
        for (; folder.mReported < folder.mExtras.size() && folder.mExtras[folder.mReported] < name;
             ++folder.mReported)
            Report(Difference::Kind::Extra, Join(folder.mPath, folder.mExtras[folder.mReported]));
    }

    void Finish()
    {
        Folder& folder = mStack.back();
        if (!folder.mLost)
            for (; folder.mReported < folder.mExtras.size(); ++folder.mReported)
                Report(Difference::Kind::Extra,
                       Join(folder.mPath, folder.mExtras[folder.mReported]));
        mStack.pop_back();
    }

    // The descriptor of the folder the walk is in, opened again from the nearest one still open
    // when it was closed; -1 when it cannot be had, which is then said once.
    int Parent()
    {
        Folder& top = mStack.back();
        if (top.mFd || top.mLost)
            return top.mFd.Get();
        std::size_t open = mStack.size() - 1;
        while (!mStack[open].mFd)
            --open;
        for (std::size_t level = open + 1; level < mStack.size(); ++level) {
            Folder& folder = mStack[level];
            struct stat seen {};
            seen.st_dev = folder.mDevice;
            seen.st_ino = folder.mInode;
            const int parent = mStack[level - 1].mFd.Get();
            Fs::Opened opened =
                folder.mThroughLink
                    ? Fs::Checked(Fs::OpenTrustedAt(parent, folder.mName, Fs::Wanted::Folder),
                                  Fs::Wanted::Folder, &seen)
                    : Fs::OpenChecked(parent, folder.mName, Fs::Wanted::Folder, false, &seen);
            folder.mFd = std::move(opened.mFd);
            if (!folder.mFd) {
                // Swapped since it was looked at: nothing more of it is compared.
                Report(Difference::Kind::CannotRead, folder.mPath, opened.mProblem);
                for (; level < mStack.size(); ++level)
                    mStack[level].mLost = true;
                return -1;
            }
            // On the way up to the top, a folder deeper than those kept open is needed no more.
            if (level - 1 >= 1 && level - 1 + gOpenFolders < mStack.size())
                mStack[level - 1].mFd.Reset();
        }
        CloseDeepFolders();
        return top.mFd.Get();
    }

    void CloseDeepFolders()
    {
        for (std::size_t level = 1; level + gOpenFolders < mStack.size(); ++level)
            mStack[level].mFd.Reset();
    }

    // Looks at the folder `name` of the folder the walk is in and goes into it; false, with the
    // difference reported, when it cannot.
    bool EnterFolder(std::string_view name, std::string_view path)
    {
        const int parent = Parent();
        if (parent < 0)
            return false;
        ExtrasBefore(name);
        const std::string child(name);
        const Fs::Look look = Fs::LookAt(parent, child.c_str());
        if (mOptions.mFollowLinks && look.mKind == Fs::Look::Kind::Link) {
            Fs::Descriptor folder = Followed(parent, child, path, Fs::Wanted::Folder);
            struct stat status {};
            if (folder && fstat(folder.Get(), &status) != 0) {
                Report(Difference::Kind::CannotRead, path, Fs::ErrorText(errno));
                return false;
            }
            return folder && Push(child, std::string(path), std::move(folder), status, true);
        }
        Difference difference{Difference::Kind::Missing, std::string(path)};
        if (!IsFolderThere(look, difference)) {
            mReport(difference);
            return false;
        }
        const struct stat& status = look.mStatus;
        // Only the folder that the look saw is entered: the name may have been swapped since.
        Fs::Opened folder = Fs::OpenChecked(parent, child, Fs::Wanted::Folder, false, &status);
        if (!folder) {
            Report(Difference::Kind::CannotRead, path, folder.mProblem);
            return false;
        }
        return Push(child, std::string(path), std::move(folder.mFd), status);
    }

    // Makes the open folder the one the walk is in, with its extra names; false, with the
    // folder reported unreadable, when it cannot be searched or listed.
    bool Push(const std::string& name, const std::string& path, Fs::Descriptor fd,
              const struct stat& status, bool throughLink = false)
    {
        // A folder that may be listed but not searched would make every name in it unreadable,
        // for one cause, which is said once.
        struct stat self {};
        if (fstatat(fd.Get(), ".", &self, 0) != 0) {
            Report(Difference::Kind::CannotRead, path, Fs::ErrorText(errno));
            return false;
        }
        Folder folder;
        folder.mPath = path;
        folder.mName = name;
        folder.mDevice = status.st_dev;
        folder.mInode = status.st_ino;
        folder.mThroughLink = throughLink;
        // Each name is looked for under the folder's path, built once.
        std::string& child = mName;
        child.assign(path).append(path.empty() ? "" : "/");
        const std::size_t prefix = child.size();
        if (const int error = Fs::ListFolder(fd.Get(), [&](const char* entry, Fs::ListedType) {
                if (!mTree.Holds(child.replace(prefix, std::string::npos, entry)) &&
                    !mOptions.mExcluded.Excludes(entry))
                    folder.mExtras.emplace_back(entry);
                return 0;
            })) {
            Report(Difference::Kind::CannotRead, path, Fs::ErrorText(error));
            return false;
        }
        folder.mOthersMayLink = Fs::OthersMayLinkIn(fd.Get());
        folder.mFd = std::move(fd);
        std::sort(folder.mExtras.begin(), folder.mExtras.end());
        mStack.push_back(std::move(folder));
        CloseDeepFolders();
        return true;
    }

    const ExpectedTree& mTree;
    const Fs::FileWindow& mArchive;
    const DifferenceSink& mReport;
    const CompareOptions& mOptions;
    CompareBuffers mBuffers;
    std::vector<Folder> mStack;
    // A name or path built for one look-up, kept so that its memory serves the next.
    std::string mName;
};

} // namespace

TreeComparison CompareTree(const ExpectedTree& tree, const Fs::FileWindow& archive,
                           const std::string& dir, bool dirMayBeLink, const DifferenceSink& report,
                           const CompareOptions& options)
{
    TreeComparison comparison;
    const DifferenceSink counted = [&](const Difference& difference) {
        ++(difference.mKind == Difference::Kind::CannotRead ? comparison.mUnreadable
                                                            : comparison.mDifferences);
        report(difference);
    };
    Difference top{Difference::Kind::Missing, ""};
    struct stat status {};
    Fs::Descriptor root = OpenCompared(dir, dirMayBeLink, status, top);
    // Expansion makes the folder only for an entry to go in it.
    if (!root && top.mKind == Difference::Kind::Missing && !tree.MakesFolder())
        return comparison;
    if (!root) {
        counted(top);
        return comparison;
    }
    TreeComparer(tree, archive, counted, options).Compare(std::move(root), status);
    return comparison;
}

} // namespace Zur::Vorn::Pak
