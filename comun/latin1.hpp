// Latin-1 (ISO-8859-1) text to and from UTF-8, for files and peers that write
// one byte per character.
#pragma once

#include <string>
#include <string_view>

namespace comun {

// ISO-8859-1 bytes (one byte, one character) as UTF-8 text.
std::string latin1_a_utf8(std::string_view latin1);
// The reverse for text whose characters are all below U+0100; every other
// character becomes "?".
std::string utf8_a_latin1(std::string_view utf8);

}  // namespace comun
