/*
 * Turns names and paths into text that stays on one line and can be told apart from the words
 * around it. Escaped and Quoted share one pass over the bytes and differ only in how they treat a
 * double quote. Text must go through it once: a second pass would double the backslashes the first
 * one wrote.
 */
#include "zurpak/Names.h"

#include "Fs/PathNames.h"

#include <cctype>

namespace Zur::Vorn::Zurpak {

namespace {

std::string Escape(std::string_view name, bool quoted)
{
    std::string text;
    text.reserve(name.size());
    for (std::size_t at = 0; at < name.size(); ++at) {
        const unsigned char byte = static_cast<unsigned char>(name[at]);
        switch (byte) {
        case '\\':
            text += "\\\\";
            // Goes on with the loop, not just out of the switch, so the tests below see only bytes
            // without a short escape.
            continue;
        case '\n':
            text += "\\n";
            continue;
        case '\t':
            text += "\\t";
            continue;
        case '\r':
            text += "\\r";
            continue;
        case '\a':
            text += "\\a";
            continue;
        case '\b':
            text += "\\b";
            continue;
        case '\f':
            text += "\\f";
            continue;
        case '\v':
            text += "\\v";
            continue;
        default:
            break;
        }
        // Only a colon with a space after it is escaped: "a: b" becomes "a\072 b", while "a:b" and
        // a colon at the very end stand as they are.
        const bool separator = byte == ':' && at + 1 < name.size() && name[at + 1] == ' ';
        if (byte < 0x20 || byte == 0x7F || separator || (quoted && byte == '"')) {
            if (byte == '"') {
                text += "\\\"";
                continue;
            }
            // Three octal digits, leading zeros included, so that a digit following in the name is
            // not taken into the escape: byte 1 before a "7" gives "\0017".
            const char octal[] = {'\\', char('0' + (byte >> 6)), char('0' + (byte >> 3 & 7)),
                                  char('0' + (byte & 7)), '\0'};
            text += octal;
            continue;
        }
        text += char(byte);
    }
    return text;
}

} // namespace

std::string Escaped(std::string_view name)
{
    return Escape(name, false);
}

std::string Quoted(std::string_view name)
{
    return "\"" + Escape(name, true) + "\"";
}

std::string Inside(const std::string& root, const std::string& below)
{
    return Fs::PathInside(root, below);
}

std::string UnreadByZurinstall(const std::string& archive, const std::string& distrust)
{
    return Escaped(archive) + ": " + distrust + ": zurinstall will not read it";
}

std::string PrefixName(const Product::ItemLayout& item)
{
    std::string name = item.mName;
    for (char& c : name)
        c = char(std::toupper(static_cast<unsigned char>(c)));
    return name + "_PREFIX";
}

} // namespace Zur::Vorn::Zurpak
