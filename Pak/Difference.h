#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace Zur::Vorn::Pak {

// One way in which what stands on disk is not what an archive installs there.
struct Difference {
    enum class Kind {
        Missing,    // the archive has it; nothing stands there
        Extra,      // it stands there; the archive does not have it
        Differs,    // a file whose bytes are not the entry's
        NotAFolder, // the archive has a folder there
        NotAFile,   // the archive has a file there
        Link,       // a symbolic link stands where the archive has a file or folder
        // A file whose hard link there another user may have made (Fs/OpenChecked.h), not read:
        // mProblem says so, and nothing more of it is told.
        OthersHardLink,
        CannotRead, // it could not be read; mProblem says why
    };

    Kind mKind;
    // The path below the compared folder, "/"-separated; empty for the folder or file itself.
    std::string mPath;
    // For Differs: the sizes, and the first differing byte when they are equal.
    std::uint64_t mArchiveSize = 0;
    std::uint64_t mDiskSize = 0;
    std::uint64_t mOffset = 0;
    std::string mProblem = std::string();
};

using DifferenceSink = std::function<void(const Difference&)>;

} // namespace Zur::Vorn::Pak
