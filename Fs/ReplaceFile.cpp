#include "Fs/ReplaceFile.h"

#include "Fs/Durability.h"
#include "Fs/ErrorText.h"
#include "Fs/ExactMode.h"
#include "Fs/OpenAt.h"
#include "Fs/UniqueName.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace Zur::Vorn::Fs {

namespace {

// Each unique name is new; running out of them means something keeps taking them.
constexpr int gMaxUniqueAttempts = 100;

// A new file under a unique name of the stem, created exclusively so that nothing another user
// put there, a link least of all, is ever opened; nothing held, with `error` set, when none can
// be made.
Descriptor CreateBeside(int folder, const std::string& stem, mode_t mode, std::string& name,
                        int& error)
{
    for (int attempt = 0; attempt < gMaxUniqueAttempts; ++attempt) {
        name = UniqueName(stem);
        const int file = OpenAt(folder, name.c_str(),
                                O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
        if (file >= 0)
            return Descriptor(file);
        if (errno != EEXIST) {
            error = errno;
            return {};
        }
    }
    error = EEXIST;
    return {};
}

// The mode the new file was made with, which is never more open than `mode` and may be less (the
// umask), given again with no access-list entry beside it: one the file inherited from its folder
// would reach the target with it. Returns 0 or an errno.
[[nodiscard]] int GiveExactMode(int file, mode_t mode)
{
    struct stat status {};
    if (fstat(file, &status) != 0)
        return errno;
    return SetExactMode(file, status.st_mode & mode & 07777);
}

// Removes the new file when the replace ends before its rename, however it ends.
class RemoveUnlessRenamed {
public:
    RemoveUnlessRenamed(int folder, const std::string& name) : mFolder(folder), mName(name) {}
    ~RemoveUnlessRenamed()
    {
        if (!mRenamed)
            unlinkat(mFolder, mName.c_str(), 0);
    }
    RemoveUnlessRenamed(const RemoveUnlessRenamed&) = delete;
    RemoveUnlessRenamed& operator=(const RemoveUnlessRenamed&) = delete;

    void Renamed() { mRenamed = true; }

private:
    int mFolder;
    const std::string& mName;
    bool mRenamed = false;
};

} // namespace

std::string Describe(const Replacement& replaced)
{
    using Step = Replacement::Step;
    const std::string problem = ErrorText(replaced.mError);
    switch (replaced.mStep) {
    case Step::Create:
        return "cannot create: " + problem;
    case Step::Write:
    case Step::Flush:
    case Step::Close:
        return "cannot write: " + problem;
    case Step::Rename:
        return "cannot put in place: " + problem;
    case Step::FlushFolder:
        return "in place, but its folder cannot be flushed: " + problem;
    case Step::Done:
        break;
    }
    return "";
}

Replacement ReplaceFile(int folder, const std::string& name, const std::string& stem,
                        const std::function<int(int file)>& write, const ReplaceRules& rules)
{
    using Step = Replacement::Step;
    Replacement result;
    std::string temporary;
    Descriptor file = CreateBeside(folder, stem, rules.mMode, temporary, result.mError);
    if (!file)
        return result;
    RemoveUnlessRenamed removal(folder, temporary);
    if ((result.mError = GiveExactMode(file.Get(), rules.mMode)) != 0)
        return result;
    result.mStep = Step::Write;
    if ((result.mError = write(file.Get())) != 0)
        return result;
    result.mStep = Step::Flush;
    result.mFlushError = FlushToDisk(file.Get());
    if (result.mFlushError && !rules.mFlushMayFail) {
        result.mError = std::exchange(result.mFlushError, 0);
        return result;
    }
    result.mStep = Step::Close;
    if (!rules.mKeepOpen && (result.mError = file.Close()) != 0)
        return result;
    result.mStep = Step::Rename;
    if (renameat(folder, temporary.c_str(), folder, name.c_str()) != 0) {
        result.mError = errno;
        return result;
    }
    removal.Renamed();
    result.mFile = std::move(file);
    result.mError = FlushToDisk(folder);
    result.mStep = result.mError ? Step::FlushFolder : Step::Done;
    return result;
}

} // namespace Zur::Vorn::Fs
