#pragma once

#include <string>

// The staging directory beside the archive. Its path ends in "/"; every check of what stands
// there is made without that "/" and without following a link, so that a link planted at the
// staging path is removed itself and nothing it points to is touched.

// Removes what an earlier run left and creates the directory afresh. Throws
// boost::filesystem_error, or std::runtime_error when no real directory stands there afterwards.
void ResetStaging(const std::string& stagingDir);

// Removes the staging directory with everything in it, if it is there.
void RemoveStaging(const std::string& stagingDir);
