/*
 * Builds JSON text by appending to one string, with the flag mAfterValue deciding where the commas
 * go. What completes a value (a closing bracket, a string, a boolean, null) sets the flag, and
 * what starts one calls Separate first, which writes the comma owed and clears it. The order of
 * calls is the caller's to keep: a Key before each member's value, brackets closed as they were
 * opened. Nothing here checks it.
 */
#include "zurpak/Json.h"

#include <cstdio>

namespace Zur::Vorn::Zurpak {

namespace {

// The bounds narrow what a second byte may be; later bytes take the defaults. Past the end counts
// as no continuation, so a sequence cut off by the end of the string is invalid.
bool Continues(std::string_view bytes, std::size_t at, unsigned char low = 0x80,
               unsigned char high = 0xBF)
{
    if (at >= bytes.size())
        return false;
    const unsigned char byte = static_cast<unsigned char>(bytes[at]);
    return byte >= low && byte <= high;
}

// The length of the valid UTF-8 sequence of more than one byte that starts at `at`, or 0: no
// overlong form, no surrogate, nothing past U+10FFFF.
std::size_t SequenceLength(std::string_view bytes, std::size_t at)
{
    const unsigned char lead = static_cast<unsigned char>(bytes[at]);
    if (lead >= 0xC2 && lead <= 0xDF)
        return Continues(bytes, at + 1) ? 2 : 0;
    if (lead >= 0xE0 && lead <= 0xEF) {
        // After E0 a byte below A0 would be overlong, and after ED one above 9F would be a
        // surrogate: ED A0 80 would spell U+D800.
        const unsigned char low = lead == 0xE0 ? 0xA0 : 0x80;
        const unsigned char high = lead == 0xED ? 0x9F : 0xBF;
        return Continues(bytes, at + 1, low, high) && Continues(bytes, at + 2) ? 3 : 0;
    }
    if (lead >= 0xF0 && lead <= 0xF4) {
        // F0 90 80 80 is U+10000, the first code point that needs four bytes, and F4 8F BF BF is
        // U+10FFFF, the last there is.
        const unsigned char low = lead == 0xF0 ? 0x90 : 0x80;
        const unsigned char high = lead == 0xF4 ? 0x8F : 0xBF;
        return Continues(bytes, at + 1, low, high) && Continues(bytes, at + 2) &&
                       Continues(bytes, at + 3)
                   ? 4
                   : 0;
    }
    return 0;
}

std::string Escape(unsigned code)
{
    // Room for a backslash, the u, four digits and the final null: a code above 0xFFFF would be
    // cut short.
    char text[7];
    std::snprintf(text, sizeof text, "\\u%04x", code);
    return text;
}

} // namespace

void JsonWriter::Separate()
{
    if (mAfterValue)
        mText += ',';
    mAfterValue = false;
}

JsonWriter& JsonWriter::Open(char bracket)
{
    Separate();
    mText += bracket;
    return *this;
}

JsonWriter& JsonWriter::Close(char bracket)
{
    mText += bracket;
    mAfterValue = true;
    return *this;
}

JsonWriter& JsonWriter::Key(std::string_view key)
{
    String(key);
    mText += ':';
    // String has just set the flag; left set, it would put a comma between the colon and the
    // member's value.
    mAfterValue = false;
    return *this;
}

JsonWriter& JsonWriter::String(std::string_view bytes)
{
    Separate();
    mText += '"';
    for (std::size_t at = 0; at < bytes.size();) {
        const unsigned char byte = static_cast<unsigned char>(bytes[at]);
        if (byte == '"' || byte == '\\') {
            mText += {'\\', char(byte)};
        } else if (byte < 0x20 || byte == 0x7F) {
            mText += Escape(byte);
        } else if (byte >= 0x80) {
            const std::size_t length = SequenceLength(bytes, at);
            mText += length ? std::string(bytes.substr(at, length)) : Escape(0xDC00 + byte);
            at += length ? length : 1;
            continue;
        } else {
            mText += char(byte);
        }
        ++at;
    }
    mText += '"';
    mAfterValue = true;
    return *this;
}

JsonWriter& JsonWriter::StringOrNull(std::string_view bytes)
{
    if (!bytes.empty())
        return String(bytes);
    Separate();
    mText += "null";
    mAfterValue = true;
    return *this;
}

JsonWriter& JsonWriter::Bool(bool value)
{
    Separate();
    mText += value ? "true" : "false";
    mAfterValue = true;
    return *this;
}

} // namespace Zur::Vorn::Zurpak
