// Text rules of the import.
#include "importar/texto.hpp"

#include <array>
#include <cstdint>

namespace importar::interno {

namespace {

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
