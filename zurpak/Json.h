#pragma once

#include <string>
#include <string_view>

namespace Zur::Vorn::Zurpak {

// JSON text for a calling installer's script, written as it goes: one value after another, each
// member's key first, the commas put in between. Strings are bytes, as paths are: valid UTF-8
// stands as it is but for '"', '\\' and the control bytes (below 0x20, and 0x7F), which are
// escaped; each byte that is not part of valid UTF-8 is written \udcXX, XX its value (the lone
// surrogates U+DC80 to U+DCFF, as Python's "surrogateescape" reads them), so that every name
// comes back byte for byte and none reads as another.
class JsonWriter {
public:
    JsonWriter& Open(char bracket);
    JsonWriter& Close(char bracket);
    JsonWriter& Key(std::string_view key);
    JsonWriter& String(std::string_view bytes);
    // A string, or null for an empty one.
    JsonWriter& StringOrNull(std::string_view bytes);
    JsonWriter& Bool(bool value);

    const std::string& Text() const { return mText; }

private:
    void Separate();

    std::string mText;
    bool mAfterValue = false;
};

} // namespace Zur::Vorn::Zurpak
