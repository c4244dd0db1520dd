#pragma once

#include <string>

// One line on standard error: "zurinstall: <what>: <path>: <reason>".
void Diagnose(const std::string& what, const std::string& path, const std::string& reason);
