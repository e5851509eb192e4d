// Text rules of the import.
#include "importar/texto.hpp"

#include <array>
#include <cstdint>

namespace importar::interno {

namespace {

// The length of the white-space character that starts at `s` (0 when there is none).
size_t blanco_al_inicio(std::string_view s) {
  if (s.empty()) return 0;
  const auto b = [&](size_t i) { return static_cast<uint8_t>(s[i]); };
  const uint8_t c = b(0);
  if ((c >= 0x09 && c <= 0x0D) || (c >= 0x1C && c <= 0x20)) return 1;
  if (c == 0xC2 && s.size() >= 2) return (b(1) == 0x85 || b(1) == 0xA0) ? 2 : 0;
  if (s.size() < 3) return 0;
  if (c == 0xE1) return (b(1) == 0x9A && b(2) == 0x80) ? 3 : 0;                       // U+1680
  if (c == 0xE2 && b(1) == 0x80)                                                        // U+2000..200A, 2028, 2029, 202F
    return (b(2) <= 0x8A || b(2) == 0xA8 || b(2) == 0xA9 || b(2) == 0xAF) ? 3 : 0;
  if (c == 0xE2) return (b(1) == 0x81 && b(2) == 0x9F) ? 3 : 0;                        // U+205F
  if (c == 0xE3) return (b(1) == 0x80 && b(2) == 0x80) ? 3 : 0;                        // U+3000
  return 0;
}

// The length of the white-space character that ends `s` (0 when there is none).
size_t blanco_al_final(std::string_view s) {
  for (size_t largo = 1; largo <= 3 && largo <= s.size(); ++largo) {
    const size_t ini = s.size() - largo;
    // Only a lead byte (not a continuation byte) can start a character.
    if ((static_cast<uint8_t>(s[ini]) & 0xC0) == 0x80) continue;
    return blanco_al_inicio(s.substr(ini)) == largo ? largo : 0;
  }
  return 0;
}

// Characters outside ASCII whose upper case holds ASCII letters, with the
// letters that survive the cleaning ("ß" -> "SS", "ﬁ" -> "FI", "ǰ" -> "J").
struct Mayuscula {
  std::string_view de;
  std::string_view a;
};
constexpr std::array<Mayuscula, 17> MAYUSCULAS{{
    {"\u00DF", "SS"}, {"\u0131", "I"}, {"\u0149", "N"}, {"\u017F", "S"}, {"\u01F0", "J"},
    {"\u1E96", "H"}, {"\u1E97", "T"}, {"\u1E98", "W"}, {"\u1E99", "Y"}, {"\u1E9A", "A"},
    {"\uFB00", "FF"}, {"\uFB01", "FI"}, {"\uFB02", "FL"}, {"\uFB03", "FFI"}, {"\uFB04", "FFL"},
    {"\uFB05", "ST"}, {"\uFB06", "ST"},
}};

}  // namespace

std::string_view sin_blancos(std::string_view s) {
  while (size_t n = blanco_al_inicio(s)) s.remove_prefix(n);
  while (size_t n = blanco_al_final(s)) s.remove_suffix(n);
  return s;
}

std::string simbolo_limpio(std::string_view s) {
  std::string r;
  for (size_t i = 0; i < s.size() && r.size() < 20;) {
    const char c = s[i];
    if (static_cast<uint8_t>(c) < 0x80) {
      if (c >= 'a' && c <= 'z')
        r += static_cast<char>(c - 'a' + 'A');
      else if ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '-')
        r += c;
      ++i;
      continue;
    }
    size_t largo = 1;  // the whole UTF-8 sequence (a stray byte counts alone)
    while (i + largo < s.size() && (static_cast<uint8_t>(s[i + largo]) & 0xC0) == 0x80 && largo < 4) ++largo;
    const std::string_view car = s.substr(i, largo);
    for (const Mayuscula& m : MAYUSCULAS)
      if (m.de == car) r += m.a;
    i += largo;
  }
  if (r.size() > 20) r.resize(20);
  return r;
}

}  // namespace importar::interno
