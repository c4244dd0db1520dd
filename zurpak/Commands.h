#pragma once

#include <array>
#include <string>

// The zurpak commands. Each prints its own result and diagnostics and returns the exit
// status: 0 on success, 1 on any failure; for compare and verify, 1 when anything differs and
// 2 when the archive cannot be read at all; for check, 2 when it cannot be opened.

struct BundleSources {
    std::string mVpa, mPak, mVst, mComponent, mDpm;
};

int CreateCommand(const std::string& archive, const std::string& dir, bool dereference);
int BundleCommand(const std::string& archive, const std::string& baseName, const BundleSources& sources, bool dereference);
int ListCommand(const std::string& archive, bool withOffsets);
int CheckCommand(const std::string& archive);
int ExtractCommand(const std::string& archive, const std::string& dir);
int CompareCommand(const std::string& archive, const std::string& dir);
// The prefixes of the vpa, pak, vst, component and dpm items, as zurinstall takes them.
int VerifyCommand(const std::string& archive, const std::string& baseName, const std::array<std::string, 5>& prefixes);
