/*
 * Writes one-line messages to standard error, warnings by way of errors.
 */
#include "zurpak/Report.h"

#include <iostream>

namespace Zur::Vorn::Zurpak {

void ReportError(const std::string& message)
{
    std::cerr << "zurpak: " << message << '\n';
}

void ReportWarning(const std::string& message)
{
    // ReportError adds the tool's name and the newline.
    ReportError("warning: " + message);
}

} // namespace Zur::Vorn::Zurpak
