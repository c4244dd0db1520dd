#include "Product/PathWarnings.h"

namespace Zur::Vorn::Product {

std::optional<PathWarning> ArchiveNameWarning(const std::string& archivePath,
                                              const std::string& baseName)
{
    const std::size_t slash = archivePath.rfind('/');
    const std::size_t nameLength =
        slash == std::string::npos ? archivePath.size() : archivePath.size() - slash - 1;
    if (nameLength == gArchiveNameLength)
        return std::nullopt;
    PathWarning warning{"the archive's file name is " + std::to_string(nameLength) +
                            " bytes, not " + std::to_string(gArchiveNameLength),
                        archivePath,
                        {}};
    PathPlan plan = PathPlan::FromArguments(archivePath, baseName, {});
    if (!plan.FormStaging())
        warning.mReason = "zurinstall installs nothing from a path shorter than " +
                          std::to_string(gArchiveNameLength) + " bytes";
    else
        warning.mReason = "the staging folder is " + plan.mStagingDir +
                          (nameLength < gArchiveNameLength ? ", outside the archive's folder" : "");
    return warning;
}

std::vector<PathWarning> PrefixWarnings(const PathPlan& plan)
{
    std::vector<PathWarning> warnings;
    for (std::size_t kind = 0; kind < gItemCount; ++kind) {
        const std::string& prefix = plan.mPrefixes[kind];
        if (prefix.empty() || prefix.back() == '/')
            continue;
        const std::string name = InstalledName(plan.mBaseName, gLayout[kind]);
        std::string reason = std::string("the ") + gLayout[kind].mName + " item becomes " +
                             plan.mItems[kind].mDestinationPath;
        std::string meant = prefix + "/" + name;
        // The log is named after the vpa prefix too.
        if (kind == 0) {
            reason += " and the log " + plan.mLogPath;
            meant += " and " + prefix + "/" + plan.mBaseName + ".log";
        }
        warnings.push_back({"a prefix without a final \"/\"", prefix, reason + ", not " + meant});
    }
    return warnings;
}

} // namespace Zur::Vorn::Product
