#pragma once

namespace Zur::Vorn::Installer {

// One whole installation run from the command line to the result code, which is the exit
// status. See the README for the codes.
int RunInstallation(int argc, char** argv);

} // namespace Zur::Vorn::Installer
