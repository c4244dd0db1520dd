#pragma once

#include "Fs/Descriptor.h"
#include "Fs/FolderEntry.h"

#include <functional>
#include <string>
#include <sys/types.h>

namespace Zur::Vorn::Installer {

// The run's private folder beside the archive, often in a folder that other users can write.
// It is made exclusively with mode 0700 and checked through its descriptor, and every later
// step reaches it only through that descriptor, so renaming it away or planting a link at its
// name changes nothing the run does.
class StagingFolder {
public:
    // Says, for one entry of a leftover of an earlier run (the leftover's descriptor and path,
    // ending in "/", and the entry's name), whether it must survive the reset.
    using Keep =
        std::function<bool(int leftover, const std::string& leftoverDir, const std::string& name)>;

    // stagingDir ends in "/"; `parent` is the folder its last name stands in, opened by the
    // caller (by the walk that opened the archive beside it). A folder of this user's left there
    // by an earlier run, at that name or at a unique name beside it, is emptied, but for the
    // entries `keep` asks for, and removed, when it carries the mark every staging folder gets
    // when it is made, is private to this user and is locked by no run; the folder is then made
    // afresh. Anything else there (another's, not a folder, or a folder this tool did not make,
    // which may be someone else's renamed to the name) is never entered, removed or followed,
    // and the folder is made under a unique name beside it instead, as it is when a leftover
    // keeps entries; so is a folder that holds anything once it is opened. Throws
    // std::runtime_error, saying why, when no folder could be had.
    StagingFolder(Fs::FolderEntry parent, const std::string& stagingDir, const Keep& keep);
    // The same, with the parent opened here by the trusted walk.
    StagingFolder(const std::string& stagingDir, const Keep& keep);
    StagingFolder(const StagingFolder&) = delete;
    StagingFolder& operator=(const StagingFolder&) = delete;

    int Fd() const { return mFolder.Get(); }
    // The folder's path, ending in "/": stagingDir, or the unique name beside it.
    const std::string& Dir() const { return mDir; }

    // Empties the folder through its descriptor, on `threads` threads, then removes its name
    // if that still names this folder, and flushes the folder it stood in, saying on stderr when
    // that flush fails. Returns 0 or the errno of the removal.
    [[nodiscard]] int Remove(unsigned threads);

private:
    bool Create(const std::string& name);
    void ResetLeftover(const std::string& name, const Keep& keep);
    std::string PathOf(const std::string& name) const;

    Fs::FolderEntry mParent;
    std::string mFixedPath;
    std::string mName;
    std::string mDir;
    Fs::Descriptor mFolder;
    dev_t mDevice = 0;
    ino_t mInode = 0;
};

} // namespace Zur::Vorn::Installer
