/*
 * Makes names with a random ending and recognises them again in a folder listing; both sides share
 * one alphabet and one length, so they cannot drift apart.
 */
#include "Fs/UniqueName.h"

#include "Fs/ListFolder.h"

#include <random>
#include <string_view>

namespace Zur::Vorn::Fs {

namespace {

constexpr char gLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
constexpr std::size_t gRandomLetters = 6;

} // namespace

std::string UniqueName(const std::string& name)
{
    thread_local std::mt19937 generator{std::random_device{}()};
    // Both bounds are inclusive and sizeof counts the closing zero, so 63 - 2 = 61 is the index of
    // the last of 62 characters.
    std::uniform_int_distribution<std::size_t> pick(0, sizeof gLetters - 2);
    std::string unique = name + ".";
    for (std::size_t index = 0; index < gRandomLetters; ++index)
        unique += gLetters[pick(generator)];
    return unique;
}

bool IsUniqueNameOf(const std::string& name, const std::string& candidate)
{
    const std::string_view letters(gLetters, sizeof gLetters - 1);
    // The size is compared first, which keeps the index and offsets after it within candidate: for
    // "a.txt" it must be 5 + 1 + 6 = 12.
    return candidate.size() == name.size() + 1 + gRandomLetters &&
           candidate.compare(0, name.size(), name) == 0 && candidate[name.size()] == '.' &&
           candidate.find_first_not_of(letters, name.size() + 1) == std::string::npos;
}

std::vector<std::string> UniqueNamesIn(int folder, const std::string& name)
{
    std::vector<std::string> names;
    if (ListFolder(folder, [&](const char* listed, ListedType) {
            if (IsUniqueNameOf(name, listed))
                names.emplace_back(listed);
            return 0;
        }) != 0)
        names.clear();
    return names;
}

} // namespace Zur::Vorn::Fs
