#pragma once

#include "Fs/Opened.h"

#include <string>

namespace Zur::Vorn::Fs {

// How a tool needs the walk to differ from its default: flags, or-ed together.
using WalkPolicy = unsigned;
constexpr WalkPolicy gWalkAsIs = 0;
// A missing folder on the way, and the last name when a folder is wanted, is made with
// mkdirat (0755 less the umask) in the folder before it: a tool that writes into a path makes its
// folders by the same walk that opens them.
constexpr WalkPolicy gMakeFolders = 1u << 0;
// A link that the rule lets the walk follow and that stands on the kernel's process file system
// (/dev/fd/N and /proc/self/fd/N, as a shell's process substitution names a pipe) is opened by the
// kernel rather than walked by its text, which for an open pipe or socket is no path at all
// ("pipe:[N]"). Such a link is the process's own (another process's belongs to that process's
// user, and fails the rule), and leads to what the process holds open. For archives read from
// the caller; without this flag such a link reads as missing.
constexpr WalkPolicy gKernelLinks = 1u << 1;
// A regular file at the last name, opened from the last folder of the walk, is kept only as
// HardLinkChecked allows (Fs/OpenChecked.h): for a file a tool reads and hands on, which another
// user may have linked there from a file of someone else's. A file a kernel's link leads to is
// the process's own, and kept.
constexpr WalkPolicy gCheckHardLinks = 1u << 2;
// A link at the last name is never followed, whatever the rule would allow: "NAME: a symbolic
// link, not followed" (ELOOP).
constexpr WalkPolicy gNoLinkAtName = 1u << 3;
// OpenTrustedAt ends only at its `folder` or below it: the walk keeps how deep below that folder
// each folder it stands in lies, known by the folder's device and inode wherever the walk meets
// it again, so a link whose target leaves the folder ("../x", "/etc/x") fails with EXDEV, however
// its names read; names on the way may leave it and come back to it ("../tree/x"). For a link
// met in a tree that a tool packs, whose target must lie in that tree.
constexpr WalkPolicy gEndBelowStart = 1u << 4;

// The one walk by which every path a caller gives is opened. It goes from "/" or the current
// folder one name at a time, each folder opened from the one before without following a link
// and without blocking, and opens the last name read-only, without blocking or becoming the
// controlling terminal, as what is `wanted` (Fs/Opened.h): what it opened there is checked to be
// that, as Checked checks it (Fs/OpenChecked.h), and closed at once when it is not. A symbolic
// link on the way, the last name included, is followed only as TrustOfLinkIn allows
// (Fs/Ownership.h): the paths a run is given often pass through folders another user owns or can
// write, and that user's link, or a link they can swap, must never lead the run elsewhere. A
// final "/" asks for a folder, as it does of the system. The folder that a path's last name
// stands in, and that name, is FolderEntry's (Fs/FolderEntry.h), which opens it by this walk.
// Returns the descriptor and the status of what it opened, or none with mProblem saying why
// ("NAME: a symbolic link of another user (uid N), not followed", "NAME: a symbolic link in a
// folder another user may write, not followed", Checked's words for what is not wanted, or the
// system's text), which callers treat as they treat a missing path, and mError the system's
// error, or ELOOP for a link the walk would not follow, so that a caller can tell a missing path
// from one it may not take.
Opened OpenTrusted(const std::string& path, Wanted wanted, WalkPolicy policy = gWalkAsIs);

// The same walk from the open `folder` rather than from "/" or the current folder: `name` is
// walked inside it (an absolute name, as with openat, from "/"), so that a name met in a folder
// already opened, a link found while walking a tree, is followed by the same rule as a path a
// caller gives, and so is every link on the way to its target. `folder` (or AT_FDCWD) stays
// the caller's, untouched; an empty name opens it afresh. Answers as OpenTrusted does.
Opened OpenTrustedAt(int folder, const std::string& name, Wanted wanted,
                     WalkPolicy policy = gWalkAsIs);

} // namespace Zur::Vorn::Fs
