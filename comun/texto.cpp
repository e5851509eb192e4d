// Text rules shared by the modules that read free text from users and files.
#include <algorithm>
#include <cstdint>

#include "comun/comun.hpp"
#include "comun/latin1.hpp"

namespace comun {

namespace {

// The length of the white-space character that starts `s` (0 when there is none):
// the characters Python's str.isspace() accepts, in UTF-8.
size_t blanco_al_inicio(std::string_view s) {
  if (s.empty()) return 0;
  const auto b = [&](size_t i) { return static_cast<uint8_t>(s[i]); };
  const uint8_t c = b(0);
  if ((c >= 0x09 && c <= 0x0D) || (c >= 0x1C && c <= 0x20)) return 1;
  if (c == 0xC2 && s.size() >= 2) return (b(1) == 0x85 || b(1) == 0xA0) ? 2 : 0;
  if (s.size() < 3) return 0;
  if (c == 0xE1) return (b(1) == 0x9A && b(2) == 0x80) ? 3 : 0;  // U+1680
  if (c == 0xE2 && b(1) == 0x80)                                   // U+2000..200A, 2028, 2029, 202F
    return (b(2) <= 0x8A || b(2) == 0xA8 || b(2) == 0xA9 || b(2) == 0xAF) ? 3 : 0;
  if (c == 0xE2) return (b(1) == 0x81 && b(2) == 0x9F) ? 3 : 0;  // U+205F
  if (c == 0xE3) return (b(1) == 0x80 && b(2) == 0x80) ? 3 : 0;  // U+3000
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

}  // namespace

std::string_view sin_blancos(std::string_view s) {
  while (size_t n = blanco_al_inicio(s)) s.remove_prefix(n);
  while (size_t n = blanco_al_final(s)) s.remove_suffix(n);
  return s;
}

std::string latin1_a_utf8(std::string_view s) {
  std::string r;
  r.reserve(s.size());
  for (unsigned char c : s) {
    if (c < 0x80) {
      r += static_cast<char>(c);
    } else {
      r += static_cast<char>(0xC0 | (c >> 6));
      r += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return r;
}

std::string utf8_a_latin1(std::string_view s) {
  std::string r;
  r.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
      r += static_cast<char>(c);
    } else if ((c == 0xC2 || c == 0xC3) && i + 1 < s.size()) {
      r += static_cast<char>(((c & 0x03) << 6) | (static_cast<unsigned char>(s[i + 1]) & 0x3F));
      ++i;
    } else if (c >= 0xC0) {
      // A character past U+00FF: skip its continuation bytes.
      r += '?';
      while (i + 1 < s.size() && (static_cast<unsigned char>(s[i + 1]) & 0xC0) == 0x80) ++i;
    }
  }
  return r;
}

std::optional<std::string> utf16_a_utf8(std::string_view b) {
  if (b.size() < 2) return std::nullopt;
  const auto u = [&](size_t i) { return static_cast<uint8_t>(b[i]); };
  bool grande;
  if (u(0) == 0xFF && u(1) == 0xFE)
    grande = false;
  else if (u(0) == 0xFE && u(1) == 0xFF)
    grande = true;
  else
    return std::nullopt;
  const auto unidad = [&](size_t i) -> uint32_t {
    return grande ? (uint32_t{u(i)} << 8 | u(i + 1)) : (uint32_t{u(i + 1)} << 8 | u(i));
  };
  std::string r;
  r.reserve(b.size() / 2);
  const auto poner = [&](uint32_t c) { anadir_utf8(r, c); };
  constexpr uint32_t SUSTITUTO = 0xFFFD;
  size_t i = 2;
  for (; i + 1 < b.size(); i += 2) {
    const uint32_t c = unidad(i);
    if (c >= 0xD800 && c < 0xDC00 && i + 3 < b.size()) {
      const uint32_t d = unidad(i + 2);
      if (d >= 0xDC00 && d < 0xE000) {
        poner(0x10000 + ((c - 0xD800) << 10) + (d - 0xDC00));
        i += 2;
        continue;
      }
    }
    poner(c >= 0xD800 && c < 0xE000 ? SUSTITUTO : c);
  }
  if (i < b.size()) poner(SUSTITUTO);
  return r;
}

std::string cp1252_a_utf8(std::string_view b) {
  // 0x80 to 0x9F; 0 where the code page assigns nothing.
  static constexpr uint16_t ALTOS[32] = {
      0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
      0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
      0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};
  std::string r;
  r.reserve(b.size() + b.size() / 8);
  for (unsigned char c : b) {
    if (c < 0x80)
      r += static_cast<char>(c);
    else
      anadir_utf8(r, c < 0xA0 && ALTOS[c - 0x80] ? ALTOS[c - 0x80] : c);
  }
  return r;
}

std::optional<std::string> texto_a_utf8(std::string_view b) {
  if (auto r = utf16_a_utf8(b)) return r;
  // ASCII characters in UTF-16 have a zero byte: the second of each pair in
  // little-endian order, the first in big-endian. Text in one byte per
  // character has no zero bytes at all.
  const size_t muestra = std::min<size_t>(b.size(), 4000) / 2 * 2;
  size_t ceros_par = 0, ceros_impar = 0;
  for (size_t i = 0; i < muestra; i += 2) {
    ceros_par += b[i] == '\0';
    ceros_impar += b[i + 1] == '\0';
  }
  const size_t pares = muestra / 2;
  if (pares >= 4 && (ceros_par > pares / 2 || ceros_impar > pares / 2)) {
    std::string marcado = ceros_impar > ceros_par ? "\xFF\xFE" : "\xFE\xFF";
    marcado.append(b);
    return utf16_a_utf8(marcado);
  }
  if (utf8_valido(b)) return std::nullopt;
  return cp1252_a_utf8(b);
}

bool nombre_archivo_valido(std::string_view nombre) {
  if (nombre.empty() || nombre.size() > 40) return false;
  for (char c : nombre)
    if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-')) return false;
  return true;
}

}  // namespace comun
