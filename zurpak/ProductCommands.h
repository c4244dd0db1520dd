#pragma once

#include "zurpak/Commands.h"

#include <CLI/CLI.hpp>

#include <string>

namespace Zur::Vorn::Zurpak {

// The commands that take zurinstall's seven arguments and look ahead of a run or clear up after
// one. Each prints its own result and returns the exit status.

// What zurinstall would do with the arguments, changing nothing, in plain lines or with `json`
// as one JSON object: 0 when it would install every item, 1 when it would not, 2 for trouble.
int PlanCommand(const std::string& archive, const std::string& baseName,
                const ItemStrings& prefixes, bool json);

// Takes each item that verifies as the archive's away from its destination, or every item that
// stands with `force`; with `log`, the log too. 0 when every item that stood is gone, 1 when
// some were left, 2 for trouble.
int RemoveCommand(const std::string& archive, const std::string& baseName,
                  const ItemStrings& prefixes, bool force, bool log);

// Their declarations on the command line, each running its command from its callback and
// leaving the exit status in `status`.
void AddPlan(CLI::App& app, int& status);
void AddRemove(CLI::App& app, int& status);

} // namespace Zur::Vorn::Zurpak
