#pragma once

namespace Zur::Vorn::Fs {

// Whether a call's errno says that this system or file system lacks what was asked (an
// exchanging rename, a clone, a full flush), so that the caller takes its other way, rather
// than that this call on this file failed. The one rule for every such fallback: EINVAL (a
// flag the call does not know, or a file system that does not do it), ENOSYS, ENOTSUP,
// EOPNOTSUPP (one value on Linux, two on macOS) and ENOTTY (a control the file does not know).
bool NotSupportedHere(int error);

} // namespace Zur::Vorn::Fs
