/*
 * Stores a mark as an extended attribute of one byte and later tests for exactly that byte. On
 * Linux the attribute's name depends on the effective user at each call, so a mark set by an
 * ordinary user is not found by root. Platforms without a branch here report ENOTSUP on setting
 * and no mark on reading.
 */
#include "Fs/Mark.h"

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <unistd.h>

#if defined(__linux__) || __has_include(<sys/xattr.h>)
#include <sys/xattr.h>
#elif defined(__APPLE__)
// The macOS calls as its SDK declares them, for a cross-compiler whose headers lack the file.
extern "C" {
ssize_t fgetxattr(int fd, const char* name, void* value, std::size_t size, std::uint32_t position,
                  int options);
int fsetxattr(int fd, const char* name, const void* value, std::size_t size, std::uint32_t position,
              int options);
}
#endif

namespace Zur::Vorn::Fs {

namespace {

constexpr char gValue = '1';

#if defined(__linux__)
std::string AttributeName(const std::string& name)
{
    return (geteuid() == 0 ? "trusted." : "user.") + name;
}
#endif

} // namespace

int SetMark(int fd, const std::string& name)
{
#if defined(__linux__)
    // Flags of 0 create the attribute or overwrite it, so marking twice succeeds.
    return fsetxattr(fd, AttributeName(name).c_str(), &gValue, 1, 0) == 0 ? 0 : errno;
#elif defined(__APPLE__)
    return fsetxattr(fd, name.c_str(), &gValue, 1, 0, 0) == 0 ? 0 : errno;
#else
    (void)fd;
    (void)name;
    return ENOTSUP;
#endif
}

bool HasMark(int fd, const std::string& name)
{
    char value = 0;
#if defined(__linux__)
    // A longer value does not fit the one byte and fails, and an empty one returns 0, so neither
    // passes.
    return fgetxattr(fd, AttributeName(name).c_str(), &value, 1) == 1 && value == gValue;
#elif defined(__APPLE__)
    return fgetxattr(fd, name.c_str(), &value, 1, 0, 0) == 1 && value == gValue;
#else
    (void)fd;
    (void)name;
    (void)value;
    return false;
#endif
}

} // namespace Zur::Vorn::Fs
