/*
 * Sorts errno values by comparison alone, so 0 and unlisted errors give false.
 */
#include "Fs/Unsupported.h"

#include <cerrno>

namespace Zur::Vorn::Fs {

bool NotSupportedHere(int error)
{
    return error == EINVAL || error == ENOSYS || error == ENOTSUP || error == EOPNOTSUPP ||
           error == ENOTTY;
}

} // namespace Zur::Vorn::Fs
