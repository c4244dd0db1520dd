/*
 * Forms each diagnostic as one whole string, so that Diagnose can hand it to standard error in a
 * single call.
 */
#include "installer/Diagnostics.h"

#include <cstdio>

namespace Zur::Vorn::Installer {

std::string DiagnosticLine(const std::string& what, const std::string& path,
                           const std::string& reason)
{
    return "zurinstall: " + (what.empty() ? std::string() : what + ": ") + path + ": " + reason +
           "\n";
}

void Diagnose(const std::string& what, const std::string& path, const std::string& reason)
{
    std::fputs(DiagnosticLine(what, path, reason).c_str(), stderr);
}

std::string Reason(const std::exception& error)
{
    // The text is copied, so it outlives the exception.
    return error.what();
}

} // namespace Zur::Vorn::Installer
