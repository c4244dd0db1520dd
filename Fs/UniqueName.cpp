#include "Fs/UniqueName.h"

#include <random>

namespace Zur::Vorn::Fs {

std::string UniqueName(const std::string& name)
{
    static constexpr char gLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    thread_local std::mt19937 generator{std::random_device{}()};
    std::uniform_int_distribution<std::size_t> pick(0, sizeof gLetters - 2);
    std::string unique = name + ".";
    for (int index = 0; index < 6; ++index)
        unique += gLetters[pick(generator)];
    return unique;
}

} // namespace Zur::Vorn::Fs
