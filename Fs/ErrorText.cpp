#include "Fs/ErrorText.h"

#include <cstring>

namespace Zur::Vorn::Fs {

namespace {

// strerror_r comes in two forms: POSIX's fills the buffer and returns 0 (an error number for a
// value it does not know, having still written its words for it), GNU's returns the text, which
// need not be in the buffer.
[[maybe_unused]] const char* Text(int, const char* buffer)
{
    return buffer;
}

[[maybe_unused]] const char* Text(const char* text, const char*)
{
    return text;
}

} // namespace

std::string ErrorText(int error)
{
    char buffer[256] = "";
    return Text(strerror_r(error, buffer, sizeof buffer), buffer);
}

} // namespace Zur::Vorn::Fs
