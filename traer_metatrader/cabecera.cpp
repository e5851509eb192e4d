// The header line of an export file and the market class it gives.
#include <cstdio>
#include <memory>

#include "comun/latin1.hpp"
#include "traer_metatrader/traer_metatrader.hpp"

namespace traer_metatrader {

namespace {

// Python's \w over Latin-1 characters: ASCII letters, digits and "_", and the
// Latin-1 letters and numerals (ª ² ³ µ ¹ º ¼ ½ ¾ À-Ö Ø-ö ø-ÿ).
bool es_palabra(unsigned char c) {
  if ((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_') return true;
  switch (c) {
    case 0xAA: case 0xB2: case 0xB3: case 0xB5: case 0xB9: case 0xBA: case 0xBC: case 0xBD: case 0xBE:
      return true;
    default:
      return c >= 0xC0 && c != 0xD7 && c != 0xF7;
  }
}

// The end of the run of word characters from `i`.
size_t fin_palabra(std::string_view s, size_t i) {
  while (i < s.size() && es_palabra(static_cast<unsigned char>(s[i]))) ++i;
  return i;
}

// Whether at `i` stands a blank, a word and "=": where a value ends.
bool empieza_par(std::string_view s, size_t i) {
  if (i >= s.size() || s[i] != ' ') return false;
  size_t j = fin_palabra(s, i + 1);
  return j > i + 1 && j < s.size() && s[j] == '=';
}

// The first line of the file, without its end ("\n", "\r" or "\r\n"), as
// Latin-1 bytes: a file saved as UTF-16 or as UTF-8 with a byte-order mark is
// decoded first (characters past U+00FF become "?").
std::optional<std::string> primera_linea(const fs::path& ruta) {
  std::unique_ptr<FILE, int (*)(FILE*)> f(std::fopen(ruta.c_str(), "rb"), std::fclose);
  if (!f) return std::nullopt;
  std::string linea;
  char buf[4096];
  size_t n = std::fread(buf, 1, sizeof buf, f.get());
  const std::string_view inicio(buf, n);
  const bool utf16 = inicio.starts_with("\xFF\xFE") || inicio.starts_with("\xFE\xFF");
  if (utf16 || inicio.starts_with("\xEF\xBB\xBF")) {
    // The header line is short: its first 64 KiB are enough.
    std::string bytes(inicio);
    while (n == sizeof buf && bytes.size() < (size_t{64} << 10)) {
      n = std::fread(buf, 1, sizeof buf, f.get());
      bytes.append(buf, n);
    }
    if (std::ferror(f.get())) return std::nullopt;
    const std::string texto = utf16 ? *comun::utf16_a_utf8(bytes) : bytes.substr(3);
    return comun::utf8_a_latin1(std::string_view(texto).substr(0, texto.find_first_of("\r\n")));
  }
  while (true) {
    for (size_t i = 0; i < n; ++i)
      if (buf[i] == '\n' || buf[i] == '\r') return linea.append(buf, i);
    linea.append(buf, n);
    if (n < sizeof buf) break;
    n = std::fread(buf, 1, sizeof buf, f.get());
  }
  // A folder opens but cannot be read.
  if (std::ferror(f.get())) return std::nullopt;
  return linea;
}

std::string mayusculas(std::string_view utf8) {
  std::string r;
  for (size_t i = 0; i < utf8.size(); ++i) {
    const auto c = static_cast<unsigned char>(utf8[i]);
    if (c >= 'a' && c <= 'z') {
      r += static_cast<char>(c - 32);
    } else if (c == 0xC3 && i + 1 < utf8.size() && static_cast<unsigned char>(utf8[i + 1]) == 0x9F) {
      r += "SS";  // ß
      ++i;
    } else {
      r += static_cast<char>(c);
    }
  }
  return r;
}

std::string valor(const Cabecera& c, const char* clave) {
  auto it = c.find(clave);
  return it == c.end() ? std::string() : it->second;
}

bool tiene_prefijo(std::string_view s, std::initializer_list<std::string_view> prefijos) {
  for (auto p : prefijos)
    if (s.starts_with(p)) return true;
  return false;
}

bool es_divisa(std::string_view s) {
  for (auto d : DIVISAS)
    if (d == s) return true;
  return false;
}

}  // namespace

Cabecera pares_cabecera(std::string_view s) {
  Cabecera r;
  size_t i = 0;
  while (i < s.size()) {
    const size_t j = fin_palabra(s, i);
    if (j == i) {
      ++i;
      continue;
    }
    if (j >= s.size() || s[j] != '=') {
      i = j;  // every start inside this word ends at the same place
      continue;
    }
    size_t m = j + 1;
    while (m < s.size() && !empieza_par(s, m)) ++m;
    const std::string clave = comun::latin1_a_utf8(s.substr(i, j - i));
    const std::string v = comun::latin1_a_utf8(s.substr(j + 1, m - j - 1));
    r[clave] = std::string(comun::sin_blancos(v));
    i = m;
  }
  return r;
}

std::optional<Cabecera> cabecera(const fs::path& ruta) {
  auto linea = primera_linea(ruta);
  if (!linea) return std::nullopt;
  const std::string texto = comun::latin1_a_utf8(*linea);
  const std::string limpio = comun::utf8_a_latin1(comun::sin_blancos(texto));
  if (!limpio.starts_with("#TV1")) return std::nullopt;
  return pares_cabecera(limpio.size() > 5 ? std::string_view(limpio).substr(5) : std::string_view());
}

std::string clase_de(const Cabecera& c) {
  static constexpr std::pair<std::string_view, std::string_view> palabras[] = {
      {"crypto", "cripto"}, {"forex", "forex"},   {"fx", "forex"},     {"metal", "materia"}, {"energ", "materia"},
      {"commod", "materia"}, {"agri", "materia"}, {"indic", "indice"}, {"index", "indice"},  {"cash", "indice"},
      {"etf", "etf"},       {"stock", "accion"},  {"share", "accion"}, {"equit", "accion"}};
  const std::string ruta = comun::minusculas(valor(c, "ruta"));
  for (const auto& [palabra, clase] : palabras)
    if (ruta.find(palabra) != std::string::npos) return std::string(clase);

  const std::string sim = mayusculas(valor(c, "simbolo"));
  std::string letras;
  for (char ch : sim)
    if (ch >= 'A' && ch <= 'Z') letras += ch;
  const std::string_view l3 = std::string_view(letras).substr(0, 3);

  if (tiene_prefijo(l3, {"XAU", "XAG", "XPT", "XPD"})) return "materia";
  for (auto e : {"OIL", "BRENT", "WTI"})
    if (letras.find(e) != std::string::npos) return "materia";
  if (letras.size() == 6 && es_divisa(letras.substr(0, 3)) && es_divisa(letras.substr(3))) return "forex";
  const std::initializer_list<std::string_view> indices = {"GER", "DAX", "UK1", "FRA", "JP2",
                                                           "JPN", "AUS", "EU5", "ESP", "HK5"};
  if (INDICES_EEUU(sim) || tiene_prefijo(sim, indices) || tiene_prefijo(l3, indices)) return "indice";
  if (tiene_prefijo(l3, {"BTC", "ETH", "XRP", "LTC", "SOL", "ADA"})) return "cripto";
  return "accion";
}

}  // namespace traer_metatrader
