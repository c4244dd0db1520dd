#pragma once

#include "Fs/FileExtras.h"
#include "Fs/FileWindow.h"
#include "Fs/System.h"

#include <cstdint>
#include <memory>
#include <string>
#include <sys/types.h>

namespace Zur::Vorn::Fs {

// Two blocks for comparing a file with the bytes it is to hold, allocated once for many files.
struct ReuseBuffers {
    static constexpr std::size_t gBlock = 64 * 1024;
    std::unique_ptr<char[]> mEarlier{new char[gBlock]};
    std::unique_ptr<char[]> mWanted{new char[gBlock]};
    // Cleared once the file system has refused a clone: the others are linked at once.
    bool mMayClone = true;
};

// How an earlier file may stand in for a new one, by what it carries and whether the file
// system still clones. A clone that sheds what it copied (a macOS clone copies attributes and
// the access list) serves for a file of its bytes alone or with attributes; a link, the file
// itself, only for a file of its bytes alone, and only on Linux, which links an open file by its
// descriptor: macOS has no such call, and a link by name could reach another file than the one
// compared. A file with flags, or with what cannot be told, is not taken at all.
struct TakeWays {
    bool mClone = false;
    bool mLink = false;
};
TakeWays WaysToTake(Extras extras, bool mayClone, System system = gThisSystem);

// Puts at `targetName` in the open folder `target` the file `name` of the open folder `earlier`
// instead of a new file, when that file holds exactly the `size` bytes that `source` holds
// from `offset`: linked where it may be (a file of its bytes alone, on Linux), which costs less
// than a clone, else cloned where the file system clones. Only a file that nobody but the run's
// user could have made or changed is taken: opened without following a link or blocking, a
// regular file of the run's user with a single link, that nobody else may write by its mode
// (OwnershipOf, Fs/Ownership.h), of exactly `mode` (what a new file would get) and of that size,
// its every byte compared with the source through the descriptor that is then cloned or linked,
// so that what was compared is what is put in place. What stood at the target name is removed
// first. What is put there carries nothing of the earlier file's but its bytes and, when linked,
// its inode and times: a file that carries more (an extended attribute, an access list:
// Fs/FileExtras.h) is only cloned, the clone shedding its copies of them and of the times, and
// one with flags is not taken. The earlier file is only read. False when the file was not taken,
// for whatever reason, and nothing was put at the target name; the caller then writes the file
// anew.
bool ReuseFile(int earlier, const std::string& name, const FileWindow& source, std::uint64_t offset,
               std::uint64_t size, mode_t mode, int target, const std::string& targetName,
               ReuseBuffers& buffers);

} // namespace Zur::Vorn::Fs
