#include "Fs/WriteNewFile.h"

#include <cerrno>
#include <unistd.h>

namespace Zur::Vorn::Fs {

namespace {

// Returns 0 or an errno.
int Create(OutputFile& output, int folder, const std::string& name)
{
    if (output.CreateIn(folder, name))
        return 0;
    if (output.Error() != EEXIST)
        return output.Error();
    if (unlinkat(folder, name.c_str(), 0) != 0)
        return errno;
    return output.CreateIn(folder, name) ? 0 : output.Error();
}

// False when the data came up short. Without an open output, the bytes are only read.
bool Copy(std::istream& data, std::uint64_t size, std::ostream* output)
{
    char buffer[16 * 1024];
    while (size > 0) {
        const std::streamsize chunk = std::streamsize(size < sizeof buffer ? size : sizeof buffer);
        data.read(buffer, chunk);
        if (data.gcount() != chunk)
            return false;
        if (output)
            output->write(buffer, chunk);
        size -= std::uint64_t(chunk);
    }
    return true;
}

} // namespace

NewFile WriteNewFile(std::istream& data, std::uint64_t size, OutputFile& output, int folder, const std::string& name)
{
    NewFile result;
    result.mError = Create(output, folder, name);
    const bool opened = result.mError == 0;
    result.mWhole = Copy(data, size, opened ? &output : nullptr);
    if (opened && !output.Close())
        result.mError = output.Error();
    if (opened && !result.Written())
        unlinkat(folder, name.c_str(), 0);
    return result;
}

} // namespace Zur::Vorn::Fs
