// Names of candle files, the text of typed candles, the side file of empty Dukascopy pieces, and the walk
// over calendar months.
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cmath>

#include "descargar/descargar.hpp"
#include "rutas/rutas.hpp"

namespace descargar {

std::string raiz_archivo_velas(std::string_view clase, std::string_view simbolo, std::string_view velas) {
  std::string r(clase);
  if (velas == "1d")
    r += "_Y-";
  else
    r += '_';
  r += simbolo;
  if (velas != "1h" && velas != "1d") {
    r += '_';
    r += velas;
  }
  return r;
}

fs::path nombre_archivo_velas(std::string_view clase, std::string_view simbolo, std::string_view velas) {
  // The symbol comes from outside (a search result, an imported file): it must
  // not name another folder. With the class and "_" before it, no name can be
  // "." or "..", so path separators are all there is to refuse.
  for (std::string_view parte : {clase, simbolo, velas}) {
    if (parte.find_first_of(std::string_view("/\\\0", 3)) != std::string_view::npos)
      throw comun::ValueError("nombre de mercado no válido: '" + std::string(clase) + "_" + std::string(simbolo) +
                              "' (" + std::string(velas) + ")");
  }
  const fs::path& carpeta = (velas == "1h" || velas == "1d") ? rutas::MERCADOS() : rutas::MINUTOS();
  return carpeta / (raiz_archivo_velas(clase, simbolo, velas) + ".csv");
}

namespace {

// Appends Python's repr of x. Between 1e-4 and 1e16 that is the shortest
// round-trip digits in fixed notation, with ".0" on whole values: written here
// without building a string, since a minute file has tens of millions of
// values. Everything else (0, tiny and huge values) goes through comun.
void anadir_repr(std::string& s, double x) {
  const double a = std::fabs(x);
  if (!(a >= 1e-4 && a < 1e16)) {
    s += comun::py_repr(x);
    return;
  }
  char buf[40];
  const auto r = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::fixed);
  const std::string_view v(buf, static_cast<size_t>(r.ptr - buf));
  s += v;
  if (v.find('.') == std::string_view::npos) s += ".0";
}

void anadir_entero(std::string& s, int64_t n) {
  char buf[24];
  s.append(buf, static_cast<size_t>(std::to_chars(buf, buf + sizeof buf, n).ptr - buf));
}

}  // namespace

std::string texto_velas(std::span<const Vela> velas, std::array<bool, 5> enteras) {
  std::string s;
  s.reserve(velas.size() * 56);
  for (const Vela& v : velas) {
    anadir_entero(s, v.t);
    const double x[5] = {v.o, v.h, v.l, v.c, v.v};
    for (size_t i = 0; i < 5; ++i) {
      s += ',';
      // A column of whole numbers holds values read from integer text, so
      // they fit an int64 exactly.
      if (enteras[i])
        anadir_entero(s, static_cast<int64_t>(x[i]));
      else
        anadir_repr(s, x[i]);
    }
    s += '\n';
  }
  return s;
}

std::optional<std::string> fuera_de_anos(std::span<const Vela> velas) {
  constexpr int64_t DESDE = -2208988800;  // 1900-01-01
  constexpr int64_t HASTA = 5680281600;   // 2150-01-01
  if (velas.empty()) return std::nullopt;
  int64_t t;
  if (velas.front().t < DESDE)
    t = velas.front().t;
  else if (velas.back().t >= HASTA)
    t = velas.back().t;
  else
    return std::nullopt;
  using namespace std::chrono;
  const year_month_day f{sys_days{days{comun::floor_div(t, 86400)}}};
  char dia[16];
  std::snprintf(dia, sizeof dia, "%04d-%02u-%02u", static_cast<int>(f.year()), static_cast<unsigned>(f.month()),
                static_cast<unsigned>(f.day()));
  return "velas de " + std::string(dia) + ", fuera de los años 1900 a 2149 que el programa lee";
}

std::set<std::string> _vacios(const fs::path& ruta) {
  fs::path lado = ruta;
  lado += ".vacios";
  std::set<std::string> claves;
  Json j = comun::leer_json_o(lado, Json::array());
  if (!j.is_array()) return {};
  for (const Json& v : j) {
    // Arrays and objects cannot be keys: the whole file then counts as unreadable.
    if (v.is_structured()) return {};
    if (v.is_string()) claves.insert(v.get<std::string>());
  }
  return claves;
}

Meses::Meses(Mes ini, Mes fin) : ini_(ini), fin_(fin) {
  for (const Mes& m : {ini, fin})
    if (m.mes < 1 || m.mes > 12) throw comun::ValueError("mes fuera de 1..12: " + std::to_string(m.mes));
}

Meses::iterator& Meses::iterator::operator++() {
  if (actual_.mes == 12)
    actual_ = {actual_.ano + 1, 1};
  else
    ++actual_.mes;
  return *this;
}

}  // namespace descargar
