#pragma once

#include "Pak/Outcome.h"
#include "Pak/PackEntry.h"

#include <ostream>
#include <sys/types.h>
#include <vector>

namespace Zur::Vorn::Pak {

// Writes an archive of the entries, in the order given, to the stream: the header, the table,
// then each entry's data right behind the one before. Data is streamed from the source files
// through a buffer of fixed size. Fails before writing anything when a name or a size cannot
// be carried by the format or expanded back, and fails when a source file does not hold
// exactly the bytes it was collected with, is not a regular file, or is not the file that was
// collected. A failed write shows in the stream's state.
Outcome WriteArchive(std::ostream& out, const std::vector<PackEntry>& entries);

// Writes the archive to a temporary file beside archivePath and renames it into place, so
// that archivePath never holds a partial archive. The folder it goes in is opened by the trusted
// walk (Fs/TrustedPath.h), and the temporary file is made, renamed and, after a failure, removed
// in that folder; a link at the archive's own name is replaced, never written through. A file among
// the entries (nested ones too) that is the one standing at archivePath, by device and inode, is
// left out: an archive is never packed into the next one written over it. The archive gets
// exactly `mode`, less the umask, and no access-list entry (Fs/ReplaceFile.h).
Outcome CreateArchive(const std::string& archivePath, const std::vector<PackEntry>& entries,
                      mode_t mode = 0644);

} // namespace Zur::Vorn::Pak
