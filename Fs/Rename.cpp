#include "Fs/Rename.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace Zur::Vorn::Fs {

int Exchange(int fromFolder, const std::string& from, int toFolder, const std::string& to)
{
#if defined(__linux__)
    return renameat2(fromFolder, from.c_str(), toFolder, to.c_str(), RENAME_EXCHANGE) == 0 ? 0
                                                                                           : errno;
#elif defined(__APPLE__)
    return renameatx_np(fromFolder, from.c_str(), toFolder, to.c_str(), RENAME_SWAP) == 0 ? 0
                                                                                          : errno;
#else
    (void)fromFolder;
    (void)from;
    (void)toFolder;
    (void)to;
    return ENOSYS;
#endif
}

int RenameNoReplace(int fromFolder, const std::string& from, int toFolder, const std::string& to)
{
#if defined(__linux__)
    return renameat2(fromFolder, from.c_str(), toFolder, to.c_str(), RENAME_NOREPLACE) == 0 ? 0
                                                                                            : errno;
#elif defined(__APPLE__)
    return renameatx_np(fromFolder, from.c_str(), toFolder, to.c_str(), RENAME_EXCL) == 0 ? 0
                                                                                          : errno;
#else
    (void)fromFolder;
    (void)from;
    (void)toFolder;
    (void)to;
    return ENOSYS;
#endif
}

} // namespace Zur::Vorn::Fs
