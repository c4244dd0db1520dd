#pragma once

#include "Fs/Descriptor.h"

#include <functional>
#include <string>
#include <sys/types.h>

namespace Zur::Vorn::Fs {

// How far replacing a file got. Every step but the last leaves the target as it was and no new
// file behind; the last fails only once the new file stands at the target's name.
struct [[nodiscard]] Replacement {
    enum class Step {
        // No new file could be made beside the target, or given its mode.
        Create,
        // The caller's writing gave the new file up.
        Write,
        // The new file's data did not reach the disk.
        Flush,
        // Closing the new file failed, which can be the first word of lost data.
        Close,
        // The new file could not take the target's name.
        Rename,
        // The new file stands at the target's name, but the folder's entry for it did not reach
        // the disk: after a power loss the name may hold what it held before.
        FlushFolder,
        // The new file stands at the target's name, on the disk.
        Done,
    };

    // The step that failed, or Done.
    Step mStep = Step::Create;
    // The errno of the step that failed, or for Write what the caller's writing returned; 0 when
    // Done.
    int mError = 0;
    // The errno of a flush of the new file that failed where the rules let the replace go on.
    int mFlushError = 0;
    // With ReplaceRules::mKeepOpen, the new file, open for writing, once it stands at the name.
    Descriptor mFile;

    bool Renamed() const { return mStep == Step::FlushFolder || mStep == Step::Done; }
};

// What the replace came to, said of the target, as the words that follow its path: "cannot
// create: REASON" (Create), "cannot write: REASON" (Write, for an errno, Flush and Close),
// "cannot put in place: REASON" (Rename), "in place, but its folder cannot be flushed: REASON"
// (FlushFolder, after which the name may hold the old file again after a power loss); empty when
// Done. REASON is the system's text for mError.
std::string Describe(const Replacement& replaced);

// How one caller's replace differs from the rest.
struct ReplaceRules {
    // The new file stays open and comes back in Replacement::mFile, for a caller that writes it
    // later through the descriptor; otherwise it is closed before the rename, and a close that
    // fails stops the replace.
    bool mKeepOpen = false;
    // A flush of the new file that fails is told in mFlushError and the replace goes on, for a
    // caller to whom the old content leaving the name matters more than the new one's staying.
    bool mFlushMayFail = false;
    // The new file's mode, which the umask may narrow and nothing widens.
    mode_t mMode = 0644;
};

// Puts a new file at `name` in the open `folder` in one rename, so that the name holds at every
// instant the old file or the whole new one, and, when this returns Done, the new one on the disk.
// The new file is made exclusively in the folder, beside the target, under UniqueName(stem)
// (Fs/UniqueName.h), asking for the rules' mode, which the umask may narrow; before anything is
// written it is given the mode it was made with again, through its descriptor, and no access-list
// entry (Fs/ExactMode.h), since one inherited from the folder's default list could let another
// user write the target. `write` fills it through its descriptor and returns 0, or anything else
// to give it up (an errno where there is one). The file's data is then flushed to the disk
// (Fs/Durability.h), the file renamed over the name, and the folder flushed, so that the new
// entry is on the disk too. Every step goes through the folder's descriptor, never a path. A
// replace that stops before the rename removes its new file again, so that only a run killed
// meanwhile leaves it, under the stem's pattern (IsUniqueNameOf), for whoever owns the stem to
// clear. Whatever `write` throws (std::bad_alloc) passes on, after the new file was removed.
Replacement ReplaceFile(int folder, const std::string& name, const std::string& stem,
                        const std::function<int(int file)>& write, const ReplaceRules& rules = {});

} // namespace Zur::Vorn::Fs
