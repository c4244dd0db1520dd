#include "Diagnostics.h"

#include <cstdio>

void Diagnose(const std::string& what, const std::string& path, const std::string& reason)
{
    std::fprintf(stderr, "zurinstall: %s: %s: %s\n", what.c_str(), path.c_str(), reason.c_str());
}
