#pragma once

#include <string>

// The zurpak commands. Each prints its own result and diagnostics and returns the exit
// status: 0 on success, 1 on any failure.

struct BundleSources {
    std::string mVpa, mPak, mVst, mComponent, mDpm;
};

int CreateCommand(const std::string& archive, const std::string& dir, bool dereference);
int BundleCommand(const std::string& archive, const std::string& baseName, const BundleSources& sources, bool dereference);
int ListCommand(const std::string& archive, bool withOffsets);
int CheckCommand(const std::string& archive);
int ExtractCommand(const std::string& archive, const std::string& dir);
