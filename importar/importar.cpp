// CSV candle import: the checks, the columns, the dates, the candle table and
// the candle file, in that order.
#include "importar/importar.hpp"

#include <fast_float/fast_float.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <vector>

#include <date/date.h>

#include "comun/comun.hpp"
#include "descargar/descargar.hpp"
#include "importar/csv.hpp"
#include "importar/fechas.hpp"
#include "importar/texto.hpp"

namespace importar {

namespace {

constexpr std::string_view ABRE[] = {"open", "o", "apertura", "abre", "<open>"};
constexpr std::string_view MAXIMO[] = {"high", "h", "max", "máximo", "maximo", "<high>"};
constexpr std::string_view MINIMO[] = {"low", "l", "min", "mínimo", "minimo", "<low>"};
constexpr std::string_view CIERRE[] = {"close", "c", "cierre", "last", "<close>"};
constexpr std::string_view VOLUMEN[] = {"volume", "vol", "v", "volumen", "<vol>", "<tickvol>", "tickvol"};

}  // namespace

const std::array<Alias, 5> NOMBRES{{
    {"open", ABRE}, {"high", MAXIMO}, {"low", MINIMO}, {"close", CIERRE}, {"volume", VOLUMEN},
}};

const std::array<std::string_view, 11> FECHA{"date",     "datetime", "time",   "timestamp", "fecha",     "hora",
                                             "t",        "<date>",   "<time>", "gmt time",  "local time"};

namespace {

using interno::ErrorArchivo;
using interno::Fecha;
using interno::LectorCsv;

constexpr std::array<std::string_view, 6> CLASES{"forex", "indice", "materia", "cripto", "etf", "accion"};
constexpr std::array<std::string_view, 4> TAMANOS{"1m", "5m", "1h", "1d"};
constexpr std::string_view PARTE_DIA[] = {"date", "fecha", "<date>"};
constexpr std::string_view PARTE_HORA[] = {"time", "hora", "<time>"};

template <class Lista>
bool en(const Lista& lista, std::string_view v) {
  return std::find(std::begin(lista), std::end(lista), v) != std::end(lista);
}

// The separator: the most frequent of tab, ";" and "," in the first 2000
// characters; on equal counts the earlier of them.
char separador(std::string_view texto) {
  size_t fin = 0;
  for (size_t caracteres = 0; fin < texto.size() && caracteres < 2000; ++fin)
    if ((static_cast<uint8_t>(texto[fin]) & 0xC0) != 0x80) ++caracteres;
  while (fin < texto.size() && (static_cast<uint8_t>(texto[fin]) & 0xC0) == 0x80) ++fin;
  const std::string_view muestra = texto.substr(0, fin);
  char mejor = '\t';
  size_t cuenta_mejor = 0;
  for (char c : {'\t', ';', ','}) {
    const size_t n = static_cast<size_t>(std::count(muestra.begin(), muestra.end(), c));
    if (n > cuenta_mejor) {
      mejor = c;
      cuenta_mejor = n;
    }
  }
  return mejor;
}

// Where the import finds its values: the file column of each key of NOMBRES
// (-1 when none) and of the date and time parts (hora -1: one date column).
struct Columnas {
  std::array<int, 5> de{-1, -1, -1, -1, -1};
  int fecha = -1;
  int hora = -1;
  bool precios() const { return de[0] >= 0 && de[1] >= 0 && de[2] >= 0 && de[3] >= 0; }
};

Columnas columnas(const std::vector<std::string>& cabecera) {
  std::vector<std::string> nombres;
  for (const std::string& c : cabecera) nombres.push_back(comun::minusculas(comun::sin_blancos(c)));
  Columnas r;
  for (size_t k = 0; k < NOMBRES.size(); ++k)
    for (size_t i = 0; i < nombres.size() && r.de[k] < 0; ++i)
      if (en(NOMBRES[k].nombres, nombres[i])) r.de[k] = static_cast<int>(i);
  std::vector<int> fcols;
  for (size_t i = 0; i < nombres.size(); ++i)
    if (en(FECHA, nombres[i])) fcols.push_back(static_cast<int>(i));
  if (fcols.empty()) return r;
  int dia = -1, hora = -1;
  for (int i : fcols) {
    if (dia < 0 && en(PARTE_DIA, nombres[i])) dia = i;
    if (hora < 0 && en(PARTE_HORA, nombres[i])) hora = i;
  }
  if (fcols.size() >= 2 && hora >= 0) {
    r.fecha = dia >= 0 ? dia : fcols[0];
    r.hora = hora;
  } else {
    r.fecha = fcols[0];
  }
  return r;
}

// Duplicated header names get ".1", ".2"... as the usual CSV readers do, so
// only the first of them can match a column name.
void marcar_repetidos(std::vector<std::string>& cabecera) {
  std::vector<std::string> vistos;
  for (std::string& c : cabecera) {
    if (en(vistos, c)) {
      for (int k = 1;; ++k) {
        std::string otro = c + "." + std::to_string(k);
        if (!en(vistos, otro) && !en(cabecera, otro)) {
          c = std::move(otro);
          break;
        }
      }
    }
    vistos.push_back(c);
  }
}

constexpr int64_t SIN_FECHA = std::numeric_limits<int64_t>::min();
const double FALTA = std::numeric_limits<double>::quiet_NaN();

using descargar::Vela;

// A date cell kept for the second pass: where it lies in the upload, or in
// the table's own buffer when unquoting changed it (top bit of largo).
struct Ref {
  uint32_t ini;
  uint32_t largo;
};
constexpr uint32_t PROPIA = 0x80000000u;

struct Tabla {
  std::string_view texto;
  std::vector<Vela> velas;
  std::vector<Ref> fecha, hora;
  std::string aparte;

  Ref guardar(std::string_view celda) {
    const char* base = texto.data();
    if (celda.empty()) return {0, 0};
    if (celda.data() >= base && celda.data() + celda.size() <= base + texto.size())
      return {static_cast<uint32_t>(celda.data() - base), static_cast<uint32_t>(celda.size())};
    const Ref r{static_cast<uint32_t>(aparte.size()), static_cast<uint32_t>(celda.size()) | PROPIA};
    aparte.append(celda);
    return r;
  }
  std::string_view ver(Ref r) const {
    if (r.largo & PROPIA) return std::string_view(aparte).substr(r.ini, r.largo & ~PROPIA);
    return texto.substr(r.ini, r.largo);
  }
  // The date text of row i: the date cell, or date cell, space, time cell.
  std::string_view texto_fecha(size_t i, std::string& junto) const {
    if (hora.empty()) return ver(fecha[i]);
    junto.assign(ver(fecha[i]));
    junto += ' ';
    junto.append(ver(hora[i]));
    return junto;
  }
};

// A cell read as a number; FALTA when it is not one or not finite.
double numero(std::string_view celda) {
  std::string_view s = comun::sin_blancos(celda);
  if (!s.empty() && s[0] == '+') s.remove_prefix(1);
  if (s.empty() || s[0] == '+') return FALTA;
  double x = 0;
  const auto r = fast_float::from_chars(s.data(), s.data() + s.size(), x);
  if (r.ec != std::errc() || r.ptr != s.data() + s.size() || !std::isfinite(x)) return FALTA;
  return x;
}

// Reads every row (the whole file, so a bad row refuses it before any column
// check). The table is filled only when the columns are there.
Tabla leer(std::string_view texto, LectorCsv& lector, const Columnas& col) {
  Tabla tb;
  tb.texto = texto;
  const bool llenar = col.precios() && col.fecha >= 0;
  if (llenar) tb.velas.reserve(texto.size() / 48);
  std::vector<std::string_view> celdas;
  while (lector.fila(celdas)) {
    if (!llenar) continue;
    Vela v{SIN_FECHA, numero(celdas[col.de[0]]), numero(celdas[col.de[1]]), numero(celdas[col.de[2]]),
           numero(celdas[col.de[3]]), 0.0};
    if (col.de[4] >= 0) {
      v.v = numero(celdas[col.de[4]]);
      if (std::isnan(v.v)) v.v = 0.0;
    }
    tb.velas.push_back(v);
    tb.fecha.push_back(tb.guardar(celdas[col.fecha]));
    if (col.hora >= 0) tb.hora.push_back(tb.guardar(celdas[col.hora]));
  }
  return tb;
}

// UNIX times: every date text is 9 to 13 digits (with an optional fraction).
bool fechar_unix(Tabla& tb) {
  const size_t n = tb.velas.size();
  if (n == 0 || !tb.hora.empty()) return false;  // a joined text holds a space
  for (size_t i = 0; i < n; ++i)
    if (!interno::es_tiempo_unix(comun::sin_blancos(tb.ver(tb.fecha[i])))) return false;
  const bool ms = interno::valor_unix(comun::sin_blancos(tb.ver(tb.fecha[0]))) > 1e11;
  for (size_t i = 0; i < n; ++i) tb.velas[i].t = interno::segundos_unix(comun::sin_blancos(tb.ver(tb.fecha[i])), ms);
  return true;
}

// Text dates; false when more than a fifth of them cannot be read. Dates
// without an offset are wall-clock times of `zona`.
bool fechar_textos(Tabla& tb, std::string_view zona) {
  const size_t n = tb.velas.size();
  std::string junto;
  size_t dia_mes = 0;
  for (size_t i = 0; i < n; ++i)
    if (interno::forma_dia_mes(tb.texto_fecha(i, junto))) ++dia_mes;
  const bool dia_primero = n > 0 && static_cast<double>(dia_mes) / static_cast<double>(n) > 0.5;

  std::vector<uint8_t> marcas(n, 0);  // 1: local time, 2: a fraction was dropped
  size_t ilegibles = 0;
  for (size_t i = 0; i < n; ++i) {
    const std::optional<Fecha> f = interno::leer_fecha(tb.texto_fecha(i, junto), dia_primero);
    if (!f) {
      ++ilegibles;
      continue;
    }
    tb.velas[i].t = f->segundos;
    marcas[i] = static_cast<uint8_t>((f->con_zona ? 0 : 1) | (f->fraccion ? 2 : 0));
  }
  if (n > 0 && static_cast<double>(ilegibles) / static_cast<double>(n) > 0.2) return false;

  std::optional<interno::ZonaLocal> local;
  for (size_t i = 0; i < n; ++i) {
    int64_t& t = tb.velas[i].t;
    if (t == SIN_FECHA) continue;
    if (marcas[i] & 1) {
      if (!local) local.emplace(zona);
      const std::optional<int64_t> utc = local->a_utc(t);
      t = utc ? *utc : SIN_FECHA;
    }
    // The dropped fraction moves a time before 1970 toward zero.
    if (t != SIN_FECHA && (marcas[i] & 2) && t < 0) ++t;
  }
  return true;
}

// Drops the rows without a date or with a price missing or not above zero,
// then every repeated time but its first row, and sorts by time.
void depurar(std::vector<Vela>& velas) {
  std::erase_if(velas, [](const Vela& v) {
    return v.t == SIN_FECHA || !(v.o > 0) || !(v.h > 0) || !(v.l > 0) || !(v.c > 0);
  });
  const auto antes = [](const Vela& a, const Vela& b) { return a.t < b.t; };
  const bool crecientes =
      std::adjacent_find(velas.begin(), velas.end(), [](const Vela& a, const Vela& b) { return a.t >= b.t; }) ==
      velas.end();
  if (crecientes) return;
  std::stable_sort(velas.begin(), velas.end(), antes);
  velas.erase(std::unique(velas.begin(), velas.end(), [](const Vela& a, const Vela& b) { return a.t == b.t; }),
              velas.end());
}

// 12345 -> "12.345".
std::string agrupado(size_t n) {
  std::string d = std::to_string(n), r;
  for (size_t i = 0; i < d.size(); ++i) {
    if (i > 0 && (d.size() - i) % 3 == 0) r += '.';
    r += d[i];
  }
  return r;
}

std::string dia_utc(int64_t t) {
  const date::sys_days dia{date::days(comun::floor_div(t, 86400))};
  return date::format("%Y-%m-%d", dia);
}

}  // namespace

Resultado importar(std::string_view texto, std::string_view clase, std::string_view simbolo, std::string_view velas,
                   std::string_view zona) {
  const std::string sim = interno::simbolo_limpio(simbolo);
  if (!en(CLASES, clase)) return {false, "Clase de mercado no válida."};
  if (sim.empty()) return {false, "Pon el símbolo (por ejemplo, EURUSD)."};
  if (!en(TAMANOS, velas)) return {false, "Elige 1 min, 5 min, 1 hora o diario."};

  Columnas col;
  Tabla tb;
  try {
    if (texto.size() >= PROPIA) throw ErrorArchivo("el archivo pasa de 2 GB");
    LectorCsv lector(texto, separador(texto));
    std::vector<std::string> cabecera = lector.cabecera();
    marcar_repetidos(cabecera);
    col = columnas(cabecera);
    tb = leer(texto, lector, col);
  } catch (const ErrorArchivo& e) {
    return {false, std::string("No entiendo el archivo: ") + e.what()};
  }
  if (!col.precios()) return {false, "Faltan columnas de apertura, máximo, mínimo o cierre."};
  if (col.fecha < 0) return {false, "No encuentro la columna de fecha."};

  const bool en_unix = fechar_unix(tb);
  if (!en_unix && !fechar_textos(tb, zona)) return {false, "No entiendo el formato de las fechas."};
  tb.fecha = {};
  tb.hora = {};
  tb.aparte = {};
  std::vector<Vela>& filas = tb.velas;
  depurar(filas);

  const size_t minimo = (velas == "1m" || velas == "5m") ? 2000 : 400;
  if (filas.size() < minimo)
    return {false, "Hacen falta al menos " + std::to_string(minimo) + " velas; el archivo tiene " +
                       std::to_string(filas.size()) + "."};

  const auto ruta = descargar::nombre_archivo_velas(clase, sim, velas);
  comun::escribir_atomico(ruta, descargar::texto_velas(filas));
  return {true, sim + " importado: " + agrupado(filas.size()) + " velas de " + std::string(velas) + " del " +
                    dia_utc(filas.front().t) + " al " + dia_utc(filas.back().t) + "."};
}

}  // namespace importar
