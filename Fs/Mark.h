#pragma once

#include <string>

namespace Zur::Vorn::Fs {

// A mark a tool puts on a file or folder it made, to know it again among what others may later
// put at the same name (a folder of someone else's renamed there, say): an extended attribute
// `name`. As root it is one that only root may set or read (Linux's "trusted." names); otherwise
// one that only those who may write the file can set ("user." names on Linux, any name on macOS),
// so a caller that trusts a mark also checks that nobody else may write what carries it. Returns
// 0 or an errno: ENOTSUP (or EOPNOTSUPP, EPERM) where the file system keeps no such attributes.
[[nodiscard]] int SetMark(int fd, const std::string& name);

// Whether the open file or folder carries the mark `name` as SetMark puts it.
bool HasMark(int fd, const std::string& name);

} // namespace Zur::Vorn::Fs
