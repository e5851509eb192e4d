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

// Windows-1252 bytes (the one-byte code page of Western spreadsheets) as
// UTF-8; the five bytes that code page leaves unassigned keep their Latin-1 meaning.
std::string cp1252_a_utf8(std::string_view bytes);

// The bytes of a text file written by any program, as UTF-8: UTF-16 with
// its byte-order mark, UTF-16 without it (told by the zero bytes of its
// ASCII characters in the first 4000 bytes), and bytes that are not valid
// UTF-8, which are read as Windows-1252. nullopt when the bytes are UTF-8
// already (a UTF-8 byte-order mark is left for the reader).
std::optional<std::string> texto_a_utf8(std::string_view bytes);

}  // namespace comun
