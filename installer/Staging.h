#pragma once

#include <string>

// The staging directory beside the archive, often in a folder that other users can write. Its
// path ends in "/"; every step is taken on the path without that "/" and without following a
// link, so nothing that another user plants at the path is ever followed or adopted.

// Removes what an earlier run left and makes the directory afresh: created exclusively with
// mode 0700, and then checked to be a real directory owned by this process's user. Throws
// std::runtime_error, saying why, when no such directory could be had.
void ResetStaging(const std::string& stagingDir);

// Removes the staging directory with everything in it, if it is there, never through a link.
// Throws std::runtime_error, saying why, when that fails.
void RemoveStaging(const std::string& stagingDir);
