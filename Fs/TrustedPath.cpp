#include "Fs/TrustedPath.h"

#include "Fs/Descriptor.h"
#include "Fs/ErrorText.h"
#include "Fs/FolderFlags.h"
#include "Fs/LookAt.h"
#include "Fs/OpenAt.h"
#include "Fs/OpenChecked.h"
#include "Fs/Ownership.h"
#include "Fs/PathNames.h"

#include <cerrno>
#include <climits>
#include <deque>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

#if defined(__linux__)
#include <linux/magic.h>
#include <sys/vfs.h>
#endif

namespace Zur::Vorn::Fs {

namespace {

// As many links as the system itself follows in one path.
constexpr int gMaxLinks = 40;

// The last name is opened read-only, never waiting on what stands there (a FIFO planted in a
// file's place), never becoming the controlling terminal (a terminal), and kept from child
// processes; the walk adds O_NOFOLLOW, and follows a link there itself as the rule allows.
int LastNameFlags(Wanted wanted)
{
    constexpr int gRead = O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
    return wanted == Wanted::Folder ? gRead | O_DIRECTORY : gRead;
}

// The names still to walk, with those of a followed link's target put in front.
void Split(const std::string& path, std::deque<std::string>& names, bool atFront)
{
    std::deque<std::string> parts;
    PathNames split(path);
    for (std::string_view name; split.Next(name);)
        if (!name.empty() && name != ".")
            parts.emplace_back(name);
    names.insert(atFront ? names.begin() : names.end(), parts.begin(), parts.end());
}

bool IsKernelsProcessFiles(int folder)
{
#if defined(__linux__)
    struct statfs system {};
    return fstatfs(folder, &system) == 0 && system.f_type == PROC_SUPER_MAGIC;
#else
    // Elsewhere /dev/fd/N is no link, and opens as the file itself.
    (void)folder;
    return false;
#endif
}

// Why the link `name` in `folder` may not be followed, in the walk's words; empty when it may.
std::string WhyNotFollowed(int folder, const std::string& name, const struct stat& link)
{
    struct stat place {};
    if (fstat(folder, &place) != 0)
        return ErrorText(errno);
    switch (TrustOfLinkIn(folder, place, link, geteuid())) {
    case LinkTrust::Follow:
        return {};
    case LinkTrust::OtherOwner:
        return name + ": a symbolic link of another user (uid " + std::to_string(link.st_uid) +
               "), not followed";
    case LinkTrust::OthersMayWrite:
        break;
    }
    return name + ": a symbolic link in a folder another user may write, not followed";
}

bool IsAbsolute(const std::string& path)
{
    return !path.empty() && path[0] == '/';
}

// Opens `name` in `folder` with `flags`, making it first where the policy makes folders and the
// name is to be one; -1 with errno set on failure.
int OpenStep(int folder, const std::string& name, int flags, WalkPolicy policy)
{
    int next = OpenAt(folder, name.c_str(), flags);
    if (next < 0 && errno == ENOENT && (policy & gMakeFolders) != 0 && (flags & O_DIRECTORY) != 0 &&
        (mkdirat(folder, name.c_str(), 0755) == 0 || errno == EEXIST))
        next = OpenAt(folder, name.c_str(), flags);
    return next;
}

// The walk itself, a name at a time from the folder it is given: "/" for an absolute path, a
// descriptor of the walk's own, or none (with errno set) when there is none.
class Walk {
public:
    Walk(Descriptor folder, const std::string& path, Wanted wanted, WalkPolicy policy)
        : mFolder(std::move(folder)), mWanted(wanted), mFlags(LastNameFlags(wanted)),
          mPolicy(policy)
    {
        Split(path, mNames, false);
        if (!path.empty() && path.back() == '/')
            mFlags |= O_DIRECTORY;
    }

    // Keeps, from here on, how deep below the folder `start` describes the walk stands.
    void HoldBelow(const struct stat& start)
    {
        mHeld = true;
        mStart = std::make_pair(start.st_dev, start.st_ino);
        Stepped("");
    }

    // The descriptor of the last name, checked to be what is wanted, or the errno and the words
    // of the step that failed.
    Opened Run()
    {
        Opened opened;
        while (mFolder && opened.mError == 0) {
            // No name is left: what the walk stands in is the answer (the start, or where a
            // kernel's link or a link to "/" led).
            if (mNames.empty())
                return Ended(std::move(mFolder));
            const std::string name = std::move(mNames.front());
            mNames.pop_front();
            const bool last = mNames.empty();
            const int nameFlags = last ? mFlags | O_NOFOLLOW : gFolderFlags;
            if (Descriptor next(OpenStep(mFolder.Get(), name, nameFlags, mPolicy)); next) {
                Descriptor parent = std::move(mFolder);
                mFolder = std::move(next);
                Stepped(name);
                if (!last)
                    continue;
                opened = Ended(std::move(mFolder));
                if ((mPolicy & gCheckHardLinks) != 0)
                    opened = HardLinkChecked(std::move(opened), parent.Get(), name);
                return opened;
            }
            const int error = errno;
            // The open refuses a link whatever the system's errno for it; the look tells.
            const Look look = LookAt(mFolder.Get(), name.c_str());
            if (look.mKind == Look::Kind::Link) {
                opened.mError = Follow(name, look.mStatus, last, nameFlags, opened.mProblem);
            } else {
                opened.mProblem = ErrorText(error);
                opened.mError = error;
            }
        }
        // No folder to go on from: the start, or "/" for a link's absolute target, did not open.
        if (opened.mError == 0) {
            opened.mError = errno;
            if (opened.mProblem.empty())
                opened.mProblem = ErrorText(opened.mError);
        }
        mFolder.Reset();
        return opened;
    }

private:
    // What the walk stands at once its names are spent, checked to be what is wanted; with
    // gEndBelowStart, nothing when that lies outside the held folder.
    Opened Ended(Descriptor at)
    {
        if (mHeld && mDepth < 0)
            return Opened{Descriptor(), EXDEV, "leads outside the folder it is walked from"};
        return Checked(Opened{std::move(at)}, mWanted, nullptr);
    }

    // How deep below the held folder the walk now stands, after its step to `name` (none, at the
    // start or after a jump to "/"): at it wherever it is met again, one less up a "..", one more
    // down any other name; -1 outside it.
    void Stepped(const std::string& name)
    {
        if (!mHeld)
            return;
        struct stat here {};
        if (fstat(mFolder.Get(), &here) == 0 && std::make_pair(here.st_dev, here.st_ino) == mStart)
            mDepth = 0;
        else if (name.empty() || mDepth < 0 || (name == ".." && mDepth == 0))
            mDepth = -1;
        else
            mDepth += name == ".." ? -1 : 1;
    }

    // Goes on through the link `name` of the folder the walk stands in, only as the link rule
    // allows: 0, or the errno that ends the walk (ELOOP for a link not followed), with `problem`.
    int Follow(const std::string& name, const struct stat& link, bool last, int nameFlags,
               std::string& problem)
    {
        if (last && (mPolicy & gNoLinkAtName) != 0) {
            problem = name + ": a symbolic link, not followed";
            return ELOOP;
        }
        if (problem = WhyNotFollowed(mFolder.Get(), name, link); !problem.empty())
            return ELOOP;
        if ((mPolicy & gKernelLinks) != 0 && IsKernelsProcessFiles(mFolder.Get())) {
            Descriptor next(OpenAt(mFolder.Get(), name.c_str(), nameFlags & ~O_NOFOLLOW));
            if (!next) {
                const int failure = errno;
                problem = ErrorText(failure);
                return failure;
            }
            mFolder = std::move(next);
            Stepped("");
            return 0;
        }
        char target[PATH_MAX];
        const ssize_t length = readlinkat(mFolder.Get(), name.c_str(), target, sizeof target);
        if (++mLinks > gMaxLinks || length <= 0 || std::size_t(length) >= sizeof target) {
            const int failure = mLinks > gMaxLinks ? ELOOP : length < 0 ? errno : ENAMETOOLONG;
            problem = ErrorText(failure);
            return failure;
        }
        const std::string leadsTo(target, std::size_t(length));
        // A link that ends in "/" names a folder, as the system reads it.
        if (last && leadsTo.back() == '/')
            mFlags |= O_DIRECTORY;
        Split(leadsTo, mNames, true);
        if (leadsTo[0] == '/') {
            mFolder.Reset(OpenAt(AT_FDCWD, "/", gFolderFlags));
            Stepped("");
        }
        return 0;
    }

    Descriptor mFolder;
    std::deque<std::string> mNames;
    const Wanted mWanted;
    int mFlags;
    const WalkPolicy mPolicy;
    int mLinks = 0;
    // With gEndBelowStart: the held folder's identity, and the depth below it, -1 outside.
    bool mHeld = false;
    std::pair<dev_t, ino_t> mStart;
    long mDepth = -1;
};

} // namespace

Opened OpenTrusted(const std::string& path, Wanted wanted, WalkPolicy policy)
{
    Descriptor start(OpenAt(AT_FDCWD, IsAbsolute(path) ? "/" : ".", gFolderFlags));
    return Walk(std::move(start), path, wanted, policy).Run();
}

Opened OpenTrustedAt(int folder, const std::string& name, Wanted wanted, WalkPolicy policy)
{
    // The folder opened afresh, which the walk closes as it moves on: a descriptor of its own
    // that shares no reading position with the caller's, who may be listing the folder.
    Descriptor start(OpenAt(folder, IsAbsolute(name) ? "/" : ".", gFolderFlags));
    Walk walk(std::move(start), name, wanted, policy);
    if ((policy & gEndBelowStart) != 0) {
        struct stat held {};
        if (fstat(folder, &held) != 0)
            return Opened{Descriptor(), errno, ErrorText(errno)};
        walk.HoldBelow(held);
    }
    return walk.Run();
}

} // namespace Zur::Vorn::Fs
