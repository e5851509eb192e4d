// The body of an export file read straight into typed bars, a block at a time,
// so a file of ten years of minutes never sits in memory as text.
#include <fast_float/fast_float.h>

#include <charconv>
#include <cmath>
#include <fstream>
#include <limits>

#include "comun/latin1.hpp"
#include "traer_metatrader/interno.hpp"

namespace traer_metatrader::interno {

namespace {

constexpr std::string_view COLUMNAS[] = {"time", "open", "high", "low", "close", "volume"};

bool es_entero(std::string_view s) {
  if (!s.empty() && (s[0] == '-' || s[0] == '+')) s.remove_prefix(1);
  if (s.empty()) return false;
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

std::string_view sin_espacios(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

class Lector {
 public:
  explicit Lector(const fs::path& ruta) : nombre_(ruta.filename().string()) {}

  // One line of the file, without its end; line 1 is the header.
  void linea(std::string_view l) {
    ++numero_;
    if (numero_ == 1) return;
    if (numero_ == 2) return nombres(l);
    if (sin_espacios(l).empty()) return;  // blank lines are skipped
    fila(l);
  }

  void reservar(size_t filas) { c_.velas.reserve(filas); }

  Cuerpo terminar() {
    if (numero_ < 2) nombres("");
    return std::move(c_);
  }

 private:
  [[noreturn]] void error(const std::string& que) const {
    throw comun::ValueError("No entiendo el archivo " + nombre_ + ": línea " + std::to_string(numero_) + ": " + que);
  }

  void nombres(std::string_view l) {
    std::vector<std::string_view> campos = partir(l);
    n_campos_ = campos.size();
    for (size_t k = 0; k < 6; ++k) {
      size_t i = 0;
      while (i < campos.size() && campos[i] != COLUMNAS[k]) ++i;
      if (i == campos.size())
        throw comun::ValueError("Al archivo " + nombre_ + " le falta la columna '" + std::string(COLUMNAS[k]) + "'.");
      pos_[k] = i;
    }
  }

  static std::vector<std::string_view> partir(std::string_view l) {
    std::vector<std::string_view> r;
    for (size_t desde = 0;;) {
      const size_t coma = l.find(',', desde);
      r.push_back(l.substr(desde, coma == std::string_view::npos ? coma : coma - desde));
      if (coma == std::string_view::npos) return r;
      desde = coma + 1;
    }
  }

  double numero(std::string_view s, size_t k) {
    s = sin_espacios(s);
    if (s.empty()) {
      c_.enteras[k - 1] = false;
      return k == 5 ? 0.0 : std::numeric_limits<double>::quiet_NaN();
    }
    if (c_.enteras[k - 1] && !es_entero(s)) c_.enteras[k - 1] = false;
    double x = 0;
    const char* ini = s.data() + (s[0] == '+' ? 1 : 0);
    const auto r = fast_float::from_chars(ini, s.data() + s.size(), x);
    if (r.ec != std::errc{} || r.ptr != s.data() + s.size())
      error("'" + std::string(s) + "' no es un número en la columna " + std::string(COLUMNAS[k]));
    return x;
  }

  // Hot: one call per bar. The cells are found by one pass over the line.
  void fila(std::string_view l) {
    std::string_view celdas[6];
    size_t i = 0, desde = 0;
    for (;; ++i) {
      const size_t coma = l.find(',', desde);
      const std::string_view celda = l.substr(desde, coma == std::string_view::npos ? coma : coma - desde);
      if (i >= n_campos_) error("hay más campos que columnas");
      for (size_t k = 0; k < 6; ++k)
        if (pos_[k] == i) celdas[k] = celda;
      if (coma == std::string_view::npos) break;
      desde = coma + 1;
    }
    const std::string_view t = sin_espacios(celdas[0]);
    descargar::Vela v{};
    const auto r = std::from_chars(t.data() + (!t.empty() && t[0] == '+' ? 1 : 0), t.data() + t.size(), v.t);
    if (t.empty() || r.ec != std::errc{} || r.ptr != t.data() + t.size())
      error("la hora '" + std::string(t) + "' no es un número entero de segundos");
    v.o = numero(celdas[1], 1);
    v.h = numero(celdas[2], 2);
    v.l = numero(celdas[3], 3);
    v.c = numero(celdas[4], 4);
    v.v = numero(celdas[5], 5);
    c_.velas.push_back(v);
  }

  std::string nombre_;
  size_t numero_ = 0;
  size_t n_campos_ = 0;
  size_t pos_[6] = {};
  Cuerpo c_;
};

// Hands the lines of `texto` (which ends at a "\n", or at the end of the
// file) to the reader: "\r\n", "\n" and a lone "\r" each end one.
void lineas(Lector& lector, std::string_view texto) {
  for (;;) {
    const size_t cr = texto.find('\r');
    if (cr == std::string_view::npos) return lector.linea(texto);
    lector.linea(texto.substr(0, cr));
    if (cr + 1 == texto.size()) return;  // "\r\n", or "\r" at the very end
    texto.remove_prefix(cr + 1);
  }
}

// Hands the lines of a stretch of the file to the reader; `resto` keeps the
// start of a line that goes on in the next stretch.
void trocear(Lector& lector, std::string_view v, std::string& resto) {
  size_t ini = 0;
  while (ini < v.size()) {
    const size_t fin = v.find('\n', ini);
    if (fin == std::string_view::npos) {
      resto.append(v.substr(ini));
      return;
    }
    if (resto.empty()) {
      lineas(lector, v.substr(ini, fin - ini));
    } else {
      resto.append(v.substr(ini, fin - ini));
      lineas(lector, resto);
      resto.clear();
    }
    ini = fin + 1;
  }
}

}  // namespace

Cuerpo leer_cuerpo(const fs::path& ruta) {
  std::ifstream f(ruta, std::ios::binary);
  if (!f) throw comun::ValueError("No puedo abrir el archivo " + ruta.filename().string() + ".");
  Lector lector(ruta);
  std::error_code ec;
  const uintmax_t tamano = fs::file_size(ruta, ec);
  if (!ec) lector.reservar(tamano / 40);  // a minute row of five prices is about 50 bytes
  std::string bloque(size_t{1} << 22, '\0');
  std::string resto;  // the start of a line that goes on in the next block
  bool primero = true;
  for (;;) {
    f.read(bloque.data(), static_cast<std::streamsize>(bloque.size()));
    const size_t n = static_cast<size_t>(f.gcount());
    if (n == 0) break;
    std::string_view v(bloque.data(), n);
    if (primero && (v.starts_with("\xFF\xFE") || v.starts_with("\xFE\xFF"))) {
      // Saved as UTF-16: decoded whole (it is twice the size of the text anyway).
      std::string bytes(v);
      while (f.read(bloque.data(), static_cast<std::streamsize>(bloque.size())) || f.gcount() > 0)
        bytes.append(bloque.data(), static_cast<size_t>(f.gcount()));
      if (f.bad()) break;
      const std::string texto = *comun::utf16_a_utf8(bytes);
      bytes = {};
      trocear(lector, texto, resto);
      break;
    }
    primero = false;
    trocear(lector, v, resto);
  }
  if (f.bad()) throw comun::ValueError("No puedo leer el archivo " + ruta.filename().string() + ".");
  if (!resto.empty()) lineas(lector, resto);
  return lector.terminar();
}

}  // namespace traer_metatrader::interno
