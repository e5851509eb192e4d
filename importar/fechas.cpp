// Dates of the import. Hand-written scanners: the column of a 400 MB upload is
// read row by row, and the forms accepted are fixed here, not by a regex engine.
#include "importar/fechas.hpp"

#include <date/tz.h>

#include <cctype>
#include <chrono>
#include <limits>

#include "comun/comun.hpp"
#include "importar/texto.hpp"

namespace importar::interno {

namespace {

bool digito(char c) { return c >= '0' && c <= '9'; }

// Reads digits at `i` (at most `max`); the count read, 0 when none.
size_t digitos(std::string_view s, size_t& i, size_t max, int64_t& valor) {
  size_t k = 0;
  valor = 0;
  while (i < s.size() && k < max && digito(s[i])) {
    valor = valor * 10 + (s[i] - '0');
    ++i;
    ++k;
  }
  return k;
}

struct Dia {
  int64_t ano, mes, dia;
  bool ano_al_final = false;
};

// The calendar part; `i` is left after it.
std::optional<Dia> leer_dia(std::string_view s, size_t& i, bool dia_primero) {
  int64_t a = 0, b = 0, c = 0;
  const size_t na = digitos(s, i, 8, a);
  if (na == 8) {  // 20240131
    return Dia{a / 10000, a / 100 % 100, a % 100};
  }
  if (na == 0 || i >= s.size()) return std::nullopt;
  const char sep = s[i];
  if (sep != '-' && sep != '/' && sep != '.') return std::nullopt;
  ++i;
  const size_t nb = digitos(s, i, 2, b);
  if (nb == 0 || i >= s.size() || s[i] != sep) return std::nullopt;
  ++i;
  const size_t nc = digitos(s, i, 4, c);
  if (na == 4 && nc >= 1 && nc <= 2) return Dia{a, b, c};
  if (na <= 2 && nc == 4) return dia_primero ? Dia{c, b, a, true} : Dia{c, a, b, true};
  return std::nullopt;
}

// The time of day in seconds; `i` is left after it. `fraccion` tells whether
// a non-zero fraction of a second was dropped.
std::optional<int64_t> leer_hora(std::string_view s, size_t& i, bool& fraccion) {
  int64_t h = 0, m = 0, seg = 0;
  // "HHMMSS", as exports that keep the date and the time in digits write it.
  size_t j = i;
  int64_t junto = 0;
  if (digitos(s, j, 6, junto) == 6 && (j == s.size() || (s[j] != ':' && !digito(s[j])))) {
    h = junto / 10000, m = junto / 100 % 100, seg = junto % 100;
    i = j;
    if (h > 23 || m > 59 || seg > 59) return std::nullopt;
    return h * 3600 + m * 60 + seg;
  }
  if (digitos(s, i, 2, h) == 0 || i >= s.size() || s[i] != ':') return std::nullopt;
  ++i;
  if (digitos(s, i, 2, m) != 2) return std::nullopt;
  if (i < s.size() && s[i] == ':') {
    ++i;
    if (digitos(s, i, 2, seg) != 2) return std::nullopt;
    if (i < s.size() && s[i] == '.') {
      ++i;
      const size_t ini = i;
      while (i < s.size() && digito(s[i])) {
        if (s[i] != '0') fraccion = true;
        ++i;
      }
      if (i == ini) return std::nullopt;
    }
  }
  if (h > 23 || m > 59 || seg > 59) return std::nullopt;
  return h * 3600 + m * 60 + seg;
}

// An offset from UTC in seconds at `i`; `i` is left after it.
std::optional<int64_t> leer_desfase(std::string_view s, size_t& i) {
  if (s[i] == 'Z') {
    ++i;
    return 0;
  }
  // "UTC" or "GMT", alone or before the offset ("GMT+0100", as some brokers
  // write their local times).
  const std::string_view resto = s.substr(i);
  if (resto.starts_with("UTC") || resto.starts_with("GMT")) {
    i += 3;
    if (i == s.size()) return 0;
  }
  if (s[i] != '+' && s[i] != '-') return std::nullopt;
  const int64_t signo = s[i] == '-' ? -1 : 1;
  ++i;
  int64_t h = 0, m = 0;
  if (digitos(s, i, 2, h) != 2) return std::nullopt;
  if (i < s.size() && s[i] == ':') ++i;
  if (i < s.size() && digitos(s, i, 2, m) != 2) return std::nullopt;
  if (h > 23 || m > 59) return std::nullopt;
  return signo * (h * 3600 + m * 60);
}

bool nombre_de_zona(std::string_view n) {
  // Parts of letters, digits, "_", "+" and "-" joined by "/": never "." or
  // "..", so the name cannot lead anywhere in the database's folder.
  if (n.empty() || n.size() > 64) return false;
  bool vacia = true;
  for (char c : n) {
    if (c == '/') {
      if (vacia) return false;
      vacia = true;
    } else if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || digito(c) || c == '_' || c == '+' || c == '-') {
      vacia = false;
    } else {
      return false;
    }
  }
  return !vacia;
}

}  // namespace

bool es_tiempo_unix(std::string_view s) {
  size_t i = 0;
  while (i < s.size() && digito(s[i])) ++i;
  if (i < 9 || i > 13) return false;
  if (i == s.size()) return true;
  if (s[i] != '.' || i + 1 == s.size()) return false;
  for (++i; i < s.size(); ++i)
    if (!digito(s[i])) return false;
  return true;
}

double valor_unix(std::string_view s) { return comun::py_float(s); }

int64_t segundos_unix(std::string_view s, bool milisegundos) {
  int64_t entero = 0;
  for (size_t i = 0; i < s.size() && digito(s[i]); ++i) entero = entero * 10 + (s[i] - '0');
  // Positive values: dropping the fraction of the whole part and then of the
  // division equals dropping it once.
  return milisegundos ? entero / 1000 : entero;
}

bool forma_dia_mes(std::string_view s) {
  size_t i = 0;
  int64_t v = 0;
  for (int parte = 0; parte < 2; ++parte) {
    if (digitos(s, i, 2, v) == 0 || i >= s.size() || (s[i] != '/' && s[i] != '.')) return false;
    ++i;
  }
  return digitos(s, i, 4, v) == 4;
}

std::optional<Fecha> leer_fecha(std::string_view texto, bool dia_primero) {
  const std::string_view s = comun::sin_blancos(texto);
  size_t i = 0;
  const std::optional<Dia> dia = leer_dia(s, i, dia_primero);
  if (!dia || dia->ano < 1 || dia->mes < 1 || dia->mes > 12 || dia->dia < 1) return std::nullopt;
  const date::year_month_day ymd{date::year(static_cast<int>(dia->ano)), date::month(static_cast<unsigned>(dia->mes)),
                                 date::day(static_cast<unsigned>(dia->dia))};
  if (!ymd.ok()) return std::nullopt;
  Fecha f{static_cast<std::int64_t>(date::sys_days(ymd).time_since_epoch().count()) * 86400, false, false,
          dia->ano_al_final};
  if (i == s.size()) return f;
  if (s[i] == 'T') {
    ++i;
  } else if (s[i] == ' ') {
    while (i < s.size() && s[i] == ' ') ++i;
  } else {
    return std::nullopt;
  }
  const std::optional<int64_t> hora = leer_hora(s, i, f.fraccion);
  if (!hora) return std::nullopt;
  f.segundos += *hora;
  while (i < s.size() && s[i] == ' ') ++i;
  if (i == s.size()) return f;
  const std::optional<int64_t> desfase = leer_desfase(s, i);
  if (!desfase || i != s.size()) return std::nullopt;
  f.segundos -= *desfase;
  f.con_zona = true;
  return f;
}

namespace {

// The sentence for a zone the database does not know. A city alone ("madrid",
// "New York") names the zone whose last part it is: the user is told that
// one; otherwise the region/city form with an example.
std::string zona_desconocida(std::string_view nombre) {
  std::string ciudad;
  for (char c : nombre) ciudad += c == ' ' ? '_' : static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  std::string propuesta;
  if (!ciudad.empty() && ciudad.find('/') == std::string::npos) {
    for (const date::time_zone& z : date::get_tzdb().zones) {
      const std::string_view n = z.name();
      const size_t barra = n.rfind('/');
      if (barra == std::string_view::npos || n.size() - barra - 1 != ciudad.size()) continue;
      bool igual = true;
      for (size_t i = 0; i < ciudad.size() && igual; ++i)
        igual = std::tolower(static_cast<unsigned char>(n[barra + 1 + i])) == ciudad[i];
      if (igual) {
        propuesta = n;
        break;
      }
    }
  }
  const std::string inicio = "No conozco la zona horaria «" + comun::cortar(nombre, 64) + "»: ";
  if (!propuesta.empty()) return inicio + "escríbela como región/ciudad, «" + propuesta + "».";
  return inicio + "escríbela como región/ciudad, por ejemplo «Europe/Madrid» o «America/New_York», o «UTC».";
}

}  // namespace

ZonaLocal::ZonaLocal(std::string_view nombre) {
  if (nombre == "UTC") return;
  if (!nombre_de_zona(nombre)) throw comun::ValueError(zona_desconocida(nombre));
  try {
    zona_ = date::locate_zone(nombre);
  } catch (const std::runtime_error&) {
    throw comun::ValueError(zona_desconocida(nombre));
  }
}

std::optional<int64_t> ZonaLocal::a_utc(int64_t local) {
  if (!zona_) return local;
  if (local >= desde_ && local < hasta_) return local - desfase_;
  using std::chrono::seconds;
  const date::local_info info = zona_->get_info(date::local_seconds(seconds(local)));
  if (info.result != date::local_info::unique) return std::nullopt;
  const date::sys_info& si = info.first;
  desfase_ = si.offset.count();
  // The wall-clock stretch of this offset, less two days at either end: there
  // the stretches of neighbouring offsets may overlap or leave a gap.
  constexpr int64_t margen = 2 * 86400;
  constexpr int64_t minimo = std::numeric_limits<int64_t>::min(), maximo = std::numeric_limits<int64_t>::max();
  desde_ = si.begin == date::sys_seconds::min() ? minimo : si.begin.time_since_epoch().count() + desfase_ + margen;
  hasta_ = si.end == date::sys_seconds::max() ? maximo : si.end.time_since_epoch().count() + desfase_ - margen;
  return local - desfase_;
}

}  // namespace importar::interno
