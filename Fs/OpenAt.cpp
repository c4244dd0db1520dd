/*
 * Repeats an interrupted openat with unchanged arguments until it succeeds or fails for another
 * reason.
 */
#include "Fs/OpenAt.h"

#include <cerrno>
#include <fcntl.h>

namespace Zur::Vorn::Fs {

int OpenAt(int folder, const char* name, int flags, mode_t mode)
{
    int opened;
    do
        opened = openat(folder, name, flags, mode);
    while (opened < 0 && errno == EINTR);
    return opened;
}

} // namespace Zur::Vorn::Fs
