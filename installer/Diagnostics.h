#pragma once

#include <exception>
#include <string>

namespace Zur::Vorn::Installer {

// One line for standard error: "zurinstall: <what>: <path>: <reason>\n", or without "<what>: "
// when what is empty.
std::string DiagnosticLine(const std::string& what, const std::string& path,
                           const std::string& reason);

// Writes that line to standard error at once.
void Diagnose(const std::string& what, const std::string& path, const std::string& reason);

// What an exception says went wrong.
std::string Reason(const std::exception& error);

} // namespace Zur::Vorn::Installer
