// Latin-1 (ISO-8859-1) text to and from UTF-8, for files and peers that write
// one byte per character; UTF-16 text, as terminals and spreadsheets save it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace comun {

// ISO-8859-1 bytes (one byte, one character) as UTF-8 text.
std::string latin1_a_utf8(std::string_view latin1);
// The reverse for text whose characters are all below U+0100; every other
// character becomes "?".
std::string utf8_a_latin1(std::string_view utf8);

// Appends the UTF-8 bytes of one code point.
void anadir_utf8(std::string& out, uint32_t cp);

// Text that starts with a UTF-16 byte-order mark (FF FE little-endian, FE FF
// big-endian) as UTF-8, without the mark; an unpaired surrogate or an odd last
// byte becomes U+FFFD. nullopt when the bytes start with no such mark.
std::optional<std::string> utf16_a_utf8(std::string_view bytes);

}  // namespace comun
