#pragma once

#include <string>

namespace Zur::Vorn::Zurpak {

// zurpak's exit statuses, as diff's.
// Done: nothing failed, check found no problem, compare and verify found everything matching.
constexpr int gSuccess = 0;
// A failure: what could not be made or written, a problem check found, a difference.
constexpr int gFailure = 1;
// Trouble: a command line that cannot be read, an archive that cannot be opened or (but for
// check, which reports it) read as one, a path that compare or verify cannot read.
constexpr int gTrouble = 2;

// Every line zurpak writes to standard error goes through these two: "zurpak: MESSAGE" and
// "zurpak: warning: MESSAGE".
void ReportError(const std::string& message);
void ReportWarning(const std::string& message);

} // namespace Zur::Vorn::Zurpak
