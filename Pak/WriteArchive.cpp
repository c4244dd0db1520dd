#include "Pak/WriteArchive.h"

#include "Fs/Descriptor.h"
#include "Fs/ErrorText.h"
#include "Pak/FileInfo.h"
#include "Pak/Header.h"
#include "Fs/FolderEntry.h"
#include "Fs/LookAt.h"
#include "Fs/OpenChecked.h"
#include "Fs/OutputFile.h"
#include "Fs/PathNames.h"
#include "Pak/PathRules.h"
#include "Fs/ReadFully.h"
#include "Fs/ReplaceFile.h"
#include "Fs/TrustedPath.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace Zur::Vorn::Pak {

namespace {

constexpr std::uint64_t gLargest32 = 0xFFFFFFFFu;
constexpr std::size_t gCopyBufferSize = 64 * 1024;

Outcome Validate(const std::vector<PackEntry>& entries, const std::string& within)
{
    std::uint64_t offset = TableSize(entries);
    for (const PackEntry& entry : entries) {
        const std::string where = within + entry.mName;
        if (entry.mName.empty())
            return Outcome::Failure(Outcome::Kind::Refused, within.empty() ? "(archive)" : within,
                                    "an entry name is empty");
        if (entry.mName.find('\0') != std::string::npos)
            return Outcome::Failure(Outcome::Kind::Refused, where, "the name holds a zero byte");
        if (HasParentComponent(entry.mName))
            return Outcome::Failure(Outcome::Kind::Refused, where,
                                    "the name has a \"..\" component");
        if (entry.mSize > gLargest32)
            return Outcome::Failure(Outcome::Kind::Refused, where,
                                    "larger than the format's 4 GiB limit for one entry");
        if (entry.mSize > 0 && offset > gLargest32)
            return Outcome::Failure(Outcome::Kind::Refused, where,
                                    "its data would start beyond the format's 4 GiB offset limit");
        if (entry.mIsNested) {
            Outcome nested = Validate(entry.mNested, where + "/");
            if (!nested.Succeeded())
                return nested;
        }
        offset += entry.mSize;
    }
    return {};
}

// Opens the files that entries take their data from. A file of a collected tree is reached from
// the tree's root descriptor, a folder at a time, the way the collection went (through links only
// where it followed them); a file named by its own path is opened by the trusted walk. The
// folder of the file opened last stays open, so that the files of one folder cost one walk and a
// tree of any size holds two descriptors.
class SourceFiles {
public:
    SourceFiles() = default;
    SourceFiles(const SourceFiles&) = delete;
    SourceFiles& operator=(const SourceFiles&) = delete;

    // The open file, checked to be a regular file and, when the entry has an identity, the one
    // collected; nothing held, with `reason` saying why not.
    Fs::Descriptor Open(const PackEntry& entry, std::string& reason)
    {
        struct stat seen {};
        if (entry.mSourceIdentity) {
            seen.st_dev = entry.mSourceIdentity->first;
            seen.st_ino = entry.mSourceIdentity->second;
        }
        const struct stat* const identity = entry.mSourceIdentity ? &seen : nullptr;
        if (!entry.mSourceTree)
            return Taken(
                Fs::Checked(Fs::OpenTrusted(
                                entry.mSourcePath, Fs::Wanted::File,
                                Fs::gKernelLinks | Fs::gCheckHardLinks |
                                    (entry.mSourceMayBeLink ? Fs::gWalkAsIs : Fs::gNoLinkAtName)),
                            Fs::Wanted::File, identity),
                reason);
        const std::string& path = entry.mSourceInTree;
        const std::string::size_type slash = path.rfind('/');
        const int folder =
            Folder(*entry.mSourceTree,
                   slash == std::string::npos ? std::string() : path.substr(0, slash), reason);
        if (folder < 0)
            return {};
        const std::string name = path.substr(slash + 1);
        if (!entry.mSourceMayBeLink) {
            Fs::Opened file = Fs::OpenChecked(folder, name, Fs::Wanted::File, false, identity);
            return Taken(mOthersMayLink ? Fs::HardLinkChecked(std::move(file), folder, name)
                                        : std::move(file),
                         reason);
        }
        // The link was followed by the trusted walk when it was collected; so it is again.
        return Taken(
            Fs::Checked(Fs::OpenTrustedAt(folder, name, Fs::Wanted::File, Fs::gCheckHardLinks),
                        Fs::Wanted::File, identity),
            reason);
    }

    // The file named by the entry's own path, looked at through the trusted walk; false when it
    // cannot be had.
    static bool Identity(const PackEntry& entry, dev_t& device, ino_t& inode)
    {
        if (entry.mSourceIdentity) {
            device = entry.mSourceIdentity->first;
            inode = entry.mSourceIdentity->second;
            return true;
        }
        const Fs::Opened file =
            Fs::OpenTrusted(entry.mSourcePath, Fs::Wanted::File, Fs::gKernelLinks);
        device = file.mStatus.st_dev;
        inode = file.mStatus.st_ino;
        return bool(file);
    }

private:
    // The descriptor that `opened` holds, or none with `reason` saying why.
    static Fs::Descriptor Taken(Fs::Opened opened, std::string& reason)
    {
        if (!opened)
            reason = std::move(opened.mProblem);
        return std::move(opened.mFd);
    }

    // The folder `folders` below the tree's root.
    int Folder(const SourceTree& tree, const std::string& folders, std::string& reason)
    {
        if (mFolder >= 0 && mTree == &tree && mFolders == folders)
            return mFolder;
        Forget();
        if (tree.FollowsLinks())
            return Walked(tree, folders, reason);
        Fs::Descriptor walked;
        Fs::PathNames names(folders);
        for (std::string_view view; names.Next(view);) {
            if (view.empty())
                continue;
            const int folder = walked ? walked.Get() : tree.Fd();
            Fs::Opened opened =
                Fs::OpenChecked(folder, std::string(view), Fs::Wanted::Folder, false, nullptr);
            if (!opened) {
                reason = std::string(names.SoFar()) + ": " + opened.mProblem;
                return -1;
            }
            walked = std::move(opened.mFd);
        }
        return Keep(tree, folders, std::move(walked));
    }

    // The folders of a tree whose links were followed, walked from its root by the trusted walk,
    // as the collection followed them.
    int Walked(const SourceTree& tree, const std::string& folders, std::string& reason)
    {
        if (folders.empty())
            return Keep(tree, folders, {});
        // The walk's words name a link it refuses; the file's path names the rest.
        Fs::Descriptor folder =
            Taken(Fs::OpenTrustedAt(tree.Fd(), folders, Fs::Wanted::Folder), reason);
        return folder ? Keep(tree, folders, std::move(folder)) : -1;
    }

    // Keeps `folder` open, or the tree's root itself when it holds nothing, as the folder last
    // opened.
    int Keep(const SourceTree& tree, const std::string& folders, Fs::Descriptor folder)
    {
        mTree = &tree;
        mFolders = folders;
        mOwned = std::move(folder);
        mFolder = mOwned ? mOwned.Get() : tree.Fd();
        mOthersMayLink = Fs::OthersMayLinkIn(mFolder);
        return mFolder;
    }

    void Forget()
    {
        mOwned.Reset();
        mFolder = -1;
        mTree = nullptr;
    }

    const SourceTree* mTree = nullptr;
    std::string mFolders;
    // The folder last opened: the tree's root, which is the tree's own, or mOwned.
    int mFolder = -1;
    Fs::Descriptor mOwned;
    // Whether another user may put a link in that folder, so that its files are read only as
    // the hard-link rule allows (Fs/OpenChecked.h).
    bool mOthersMayLink = true;
};

class Writer {
public:
    explicit Writer(std::ostream& out) : mOut(out), mBuffer(new char[gCopyBufferSize]) {}

    Outcome Write(const std::vector<PackEntry>& entries)
    {
        Header header;
        std::memcpy(header.mSignature, gSignature, sizeof header.mSignature);
        header.mVersion = gFormatVersion;
        header.mFileCount = std::uint32_t(entries.size());
        header.Write(mOut);
        std::uint64_t offset = TableSize(entries);
        for (const PackEntry& entry : entries) {
            FileInfo info;
            info.mPath = entry.mName;
            // An empty entry too lies where its data would begin, so that offsets run on in record
            // order; past the 4 GiB mark, which only an empty entry may be, it says the last byte.
            info.mOffset = std::uint32_t(std::min(offset, gLargest32));
            info.mSize = std::uint32_t(entry.mSize);
            info.Write(mOut);
            offset += entry.mSize;
        }
        for (const PackEntry& entry : entries) {
            Outcome written = entry.mIsNested ? Write(entry.mNested) : CopySource(entry);
            // A failed write shows in the stream's state; reading on would be in vain.
            if (!written.Succeeded() || !mOut.good())
                return written;
        }
        return {};
    }

private:
    Outcome CopySource(const PackEntry& entry)
    {
        if (entry.mSourcePath.empty() && !entry.mSourceTree)
            return {};
        // Another user may have swapped the name since it was collected: only the file that was
        // looked at then is read.
        std::string reason;
        const Fs::Descriptor file = mSources.Open(entry, reason);
        if (!file)
            return Outcome::Failure(Outcome::Kind::CannotRead, entry.mSourcePath, reason);
        return Copy(file.Get(), entry);
    }

    Outcome Copy(int file, const PackEntry& entry)
    {
        for (std::uint64_t remaining = entry.mSize; remaining > 0;) {
            const std::size_t chunk =
                std::size_t(std::min<std::uint64_t>(remaining, gCopyBufferSize));
            const ssize_t got = Fs::ReadFully(file, mBuffer.get(), chunk);
            if (got < 0)
                return Outcome::Failure(Outcome::Kind::CannotRead, entry.mSourcePath,
                                        "cannot be read: " + Fs::ErrorText(errno));
            if (std::size_t(got) != chunk)
                return Outcome::Failure(Outcome::Kind::CannotRead, entry.mSourcePath,
                                        "became shorter while being packed");
            mOut.write(mBuffer.get(), std::streamsize(chunk));
            remaining -= chunk;
        }
        char more = 0;
        const ssize_t got = Fs::ReadFully(file, &more, 1);
        if (got < 0)
            return Outcome::Failure(Outcome::Kind::CannotRead, entry.mSourcePath,
                                    "cannot be read: " + Fs::ErrorText(errno));
        if (got > 0)
            return Outcome::Failure(Outcome::Kind::CannotRead, entry.mSourcePath,
                                    "became longer while being packed");
        return {};
    }

    std::ostream& mOut;
    std::unique_ptr<char[]> mBuffer;
    SourceFiles mSources;
};

// The file that an archive replaces, when it stands at the archive's path.
struct Replaced {
    dev_t mDevice;
    ino_t mInode;
    std::uint64_t mSize;
};

// Copies `entries` without the files that are `replaced`, into `kept`; false when there is none
// of them, and `kept` is then left alone. A folder that held nothing else keeps its "name/"
// entry, as it had before the archive was first written into it.
bool LeaveOut(const Replaced& replaced, const std::vector<PackEntry>& entries,
              std::vector<PackEntry>& kept)
{
    bool changed = false;
    std::vector<PackEntry> result;
    std::vector<std::string> emptied;
    for (const PackEntry& entry : entries) {
        if (entry.mIsNested) {
            std::vector<PackEntry> nested;
            if (LeaveOut(replaced, entry.mNested, nested)) {
                result.push_back(PackEntry::Archive(entry.mName, std::move(nested)));
                changed = true;
                continue;
            }
        } else if ((!entry.mSourcePath.empty() || entry.mSourceTree) &&
                   entry.mSize == replaced.mSize) {
            // Only a file of the same size can be it; the others need no look.
            dev_t device = 0;
            ino_t inode = 0;
            if (SourceFiles::Identity(entry, device, inode) && device == replaced.mDevice &&
                inode == replaced.mInode) {
                const std::string::size_type slash = entry.mName.rfind('/');
                if (slash != std::string::npos)
                    emptied.push_back(entry.mName.substr(0, slash + 1));
                changed = true;
                continue;
            }
        }
        result.push_back(entry);
    }
    if (!changed)
        return false;
    for (const std::string& folder : emptied) {
        const auto at = std::lower_bound(
            result.begin(), result.end(), folder,
            [](const PackEntry& entry, const std::string& name) { return entry.mName < name; });
        if (at == result.end() || at->mName.compare(0, folder.size(), folder) != 0)
            result.insert(at, PackEntry::Directory(folder));
    }
    kept = std::move(result);
    return true;
}

// What replacing the archive came to, as the outcome of writing it: `written` is what writing it
// said, which says why the writing gave it up. An archive whose folder could not be flushed
// stands at its name, but may be gone after a power loss: it is not reported as written.
Outcome OutcomeOfReplace(const Fs::Replacement& replaced, const Outcome& written,
                         const std::string& archivePath)
{
    using Step = Fs::Replacement::Step;
    if (replaced.mStep == Step::Write || replaced.mStep == Step::Done)
        return written;
    return Outcome::Failure(Outcome::Kind::CannotWrite, archivePath, Fs::Describe(replaced));
}

} // namespace

Outcome WriteArchive(std::ostream& out, const std::vector<PackEntry>& entries)
{
    Outcome valid = Validate(entries, "");
    if (!valid.Succeeded())
        return valid;
    return Writer(out).Write(entries);
}

Outcome CreateArchive(const std::string& archivePath, const std::vector<PackEntry>& collected,
                      mode_t mode)
{
    // The folder the archive goes in is opened by the trusted walk, and everything after happens
    // in it: the look, the temporary file, the rename, and the removal after a failure.
    const Fs::FolderEntry place(archivePath);
    if (place.Folder() < 0)
        return Outcome::Failure(Outcome::Kind::CannotWrite, archivePath,
                                "cannot create: " + place.Problem());
    const int folder = place.Folder();
    const std::string& name = place.Name();
    // An archive written into the folder it packs would otherwise take in the one it replaces,
    // and so grow by itself with every run. Only that file is known by its device and inode: the
    // temporary file is made after the entries were collected.
    std::vector<PackEntry> kept;
    const Fs::Look look = Fs::LookAt(folder, name.c_str());
    const struct stat& earlier = look.mStatus;
    const bool leftOut =
        look.mKind == Fs::Look::Kind::File &&
        LeaveOut({earlier.st_dev, earlier.st_ino, std::uint64_t(earlier.st_size)}, collected, kept);
    const std::vector<PackEntry>& entries = leftOut ? kept : collected;
    Outcome valid = Validate(entries, "");
    if (!valid.Succeeded())
        return valid;
    // Nothing but a complete archive on the disk takes the name. The temporary name is the
    // archive's own with ".tmp." and six letters or digits: no run of either tool clears such a
    // name as its own, so none removes the file of a create still at work beside it.
    Outcome written;
    Fs::ReplaceRules rules;
    rules.mMode = mode;
    const auto write = [&](int file) {
        Fs::OutputFile out;
        out.WriteTo(file);
        written = Writer(out).Write(entries);
        if (!out.Close() && written.Succeeded())
            written = Outcome::Failure(Outcome::Kind::CannotWrite, archivePath,
                                       "cannot write: " + Fs::ErrorText(out.Error()));
        return written.Succeeded() ? 0 : -1;
    };
    const Fs::Replacement replaced = Fs::ReplaceFile(folder, name, name + ".tmp", write, rules);
    return OutcomeOfReplace(replaced, written, archivePath);
}

} // namespace Zur::Vorn::Pak
