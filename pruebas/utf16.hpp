// Text saved as UTF-16, as terminals and spreadsheets save it, for the tests
// of the importers.
#pragma once

#include <string>
#include <string_view>

namespace pruebas {

// The UTF-16 bytes of a text of one byte per character (ASCII or Latin-1),
// with the byte-order mark first: little-endian, or big-endian when `grande`.
inline std::string utf16(std::string_view un_byte, bool grande) {
  std::string r = grande ? "\xFE\xFF" : "\xFF\xFE";
  for (char c : un_byte) {
    if (grande) r += '\0';
    r += c;
    if (!grande) r += '\0';
  }
  return r;
}

}  // namespace pruebas
