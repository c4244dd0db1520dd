#pragma once

namespace Zur::Vorn::Fs {

// What the system found, asked one thing about a file: a count or a value that is 0 for none
// (the length of the attributes' names, the access list's entries, the flags), or the errno of
// a call that could not tell.
struct ExtrasAnswer {
    long long mFound = 0;
    int mError = 0;
};

// The system's answers about what an open file carries beyond its bytes, mode, owner and times,
// each as its call gave it (AskExtras), so that what they mean is decided in one place on every
// system (ExtrasOf).
struct ExtrasAnswers {
    // Its extended attributes (flistxattr). On Linux an access list is one of them
    // (system.posix_acl_access).
    ExtrasAnswer mAttributes;
    // An access list kept apart from the attributes: macOS (acl_get_fd_np, ENOENT for none).
    ExtrasAnswer mAccessList;
    // The flags a user or the administrator sets: Linux FS_IOC_GETFLAGS within
    // FS_FL_USER_VISIBLE (immutable, append-only, no-dump, ...), macOS st_flags.
    ExtrasAnswer mFlags;
};

// What a file carries beyond its bytes, and so how it may stand in for a new file, which
// carries nothing of it.
enum class Extras {
    // Its bytes alone: it may be linked or cloned.
    None,
    // Extended attributes or an access list, which a clone sheds through its descriptor
    // (ShedAttributes): it may be cloned, never linked.
    Attributes,
    // Flags, or what it carries cannot be told: it is not taken at all.
    Lasting,
};

// What the answers come to. An answer that the file system keeps nothing of the kind
// (ENOTSUP, ENOTTY, ENOENT) is none; any other failure to tell is Lasting.
Extras ExtrasOf(const ExtrasAnswers& answers);

// What must go from a file, by its answers, for it to carry nothing beyond its bytes: a macOS
// clone (fclonefileat) has its own copies of its file's attributes and access list, kept apart
// there; on Linux an access list is one of the attributes.
struct Shedding {
    // False where it carries what is not shed (flags) or what cannot be told.
    bool mPossible = false;
    bool mAttributes = false;
    bool mAccessList = false;
};
Shedding WhatToShed(const ExtrasAnswers& answers);

// Asks the system about the open file; nothing of it is changed.
ExtrasAnswers AskExtras(int file);

// Removes the extended attributes and the access list of the open file, such as a clone has
// copied from its file (fclonefileat): true when the file then carries nothing beyond its bytes.
bool ShedAttributes(int file);

} // namespace Zur::Vorn::Fs
