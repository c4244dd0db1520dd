#pragma once

#include <string>

namespace Zur::Vorn::Fs {

// The system's text for an errno value ("Permission denied"). Unlike std::strerror it may be
// called from several threads at once.
std::string ErrorText(int error);

} // namespace Zur::Vorn::Fs
