#include "Fs/ListFolder.h"

#include "Fs/Descriptor.h"

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <memory>
#include <unistd.h>

namespace Zur::Vorn::Fs {

namespace {

struct CloseListing {
    void operator()(DIR* listing) const { closedir(listing); }
};

} // namespace

int ListFolder(int folder, const std::function<int(const char* name, ListedType type)>& each)
{
    // The listing owns the descriptor it reads, so it reads a copy and the caller's stays open.
    Descriptor copy(dup(folder));
    if (!copy)
        return errno;
    const std::unique_ptr<DIR, CloseListing> listing(fdopendir(copy.Get()));
    if (!listing)
        return errno;
    copy.Release();
    // The copy shares the caller's read position, which an earlier listing may have moved.
    rewinddir(listing.get());
    for (;;) {
        errno = 0;
        const dirent* const entry = readdir(listing.get());
        if (!entry)
            return errno;
        const char* const name = entry->d_name;
        if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0)
            continue;
        if (const int stop = each(name, entry->d_type))
            return stop;
    }
}

} // namespace Zur::Vorn::Fs
