#pragma once

#include "Product/PathPlan.h"

#include <optional>
#include <string>
#include <vector>

namespace Zur::Vorn::Product {

// A path of the seven arguments that zurinstall takes as given, by plain concatenation, though
// it then does what its caller rarely means. Both tools say it, in the same words, before they
// work: zurinstall of its own arguments, zurpak of the archive it bundles or checks.
struct PathWarning {
    std::string mWhat;
    std::string mPath;
    std::string mReason;
};

// The archive's file name is not gArchiveNameLength bytes: the staging folder, named by cutting
// that many bytes off the archive's path, is then not "BASENAME Temporary/" beside the archive,
// and a shorter name puts it in another folder, where the run may not write or whose file system
// the items may not be moved from.
std::optional<PathWarning> ArchiveNameWarning(const std::string& archivePath,
                                              const std::string& baseName);

// Each prefix that does not end in "/": its item, and for the vpa prefix the log, is then named
// beside the folder the prefix names, not in it. An empty prefix names the current folder.
std::vector<PathWarning> PrefixWarnings(const PathPlan& plan);

} // namespace Zur::Vorn::Product
