// A test template for the exporters: one line "NAME={{NAME}}" per one-line
// placeholder, then a block "[NAME]" per multi-line one, ending "[FIN]"; and
// readers of those lines and blocks in the generated text.
#pragma once

#include <initializer_list>
#include <string>

namespace plantilla_prueba {

inline std::string plantilla(std::initializer_list<const char*> simples, std::initializer_list<const char*> bloques,
                             const char* fin_linea) {
  std::string t;
  for (const char* n : simples) t += std::string(n) + "={{" + n + "}}" + fin_linea;
  for (const char* n : bloques) t += std::string("[") + n + "]" + fin_linea + "{{" + n + "}}" + fin_linea;
  return t + "[FIN]" + fin_linea;
}

// The value of the line "NAME=value".
inline std::string valor(const std::string& codigo, const std::string& nombre) {
  const std::string marca = "\n" + nombre + "=";
  const std::string t = "\n" + codigo;
  size_t k = t.find(marca);
  if (k == std::string::npos) return "<falta>";
  k += marca.size();
  return t.substr(k, t.find('\n', k) - k);
}

// The text between "[NAME]\n" and the "\n[" of the next block.
inline std::string bloque(const std::string& codigo, const std::string& nombre) {
  const std::string marca = "[" + nombre + "]\n";
  size_t k = codigo.find(marca);
  if (k == std::string::npos) return "<falta>";
  k += marca.size();
  return codigo.substr(k, codigo.find("\n[", k) - k);
}

// The bytes written to disk: a byte-order mark and CRLF line ends.
inline std::string en_disco(const std::string& codigo) {
  std::string out = "\xEF\xBB\xBF";
  for (char c : codigo) out += c == '\n' ? std::string("\r\n") : std::string(1, c);
  return out;
}

}  // namespace plantilla_prueba
