// CSV candle import: the checks, the columns, the dates, the candle table and
// the candle file, in that order.
#include "importar/importar.hpp"

#include <fast_float/fast_float.h>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <vector>

#include <date/date.h>

#include "comun/comun.hpp"
#include "comun/latin1.hpp"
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
  // How the time column writes a time as a whole number: 0 not so (or no
  // time column), 4 as HHMM (930 for 09:30), 6 as HHMMSS (93000).
  int hora_cifras = 0;

  // The date text of row i: the date cell, or date cell, space, time cell
  // (a time kept as a number written as HH:MM:SS).
  std::string_view texto_fecha(size_t i, std::string& junto) const {
    if (hora.empty()) return ver(fecha[i]);
    junto.assign(ver(fecha[i]));
    junto += ' ';
    const std::string_view h = ver(hora[i]);
    if (hora_cifras == 0) {
      junto.append(h);
      return junto;
    }
    int64_t v = 0;
    for (char c : comun::sin_blancos(h)) v = v * 10 + (c - '0');
    if (hora_cifras == 4) v *= 100;
    char hms[16];
    std::snprintf(hms, sizeof hms, "%02d:%02d:%02d", static_cast<int>(v / 10000), static_cast<int>(v / 100 % 100),
                  static_cast<int>(v % 100));
    junto += hms;
    return junto;
  }
};

// Whether the time column holds its times as whole numbers, as spreadsheets
// leave HHMMSS or HHMM once the leading zero is gone (93000, 930): every
// cell 1 to 6 digits and some of 3 or more (fewer could be bare hours). Five
// or six digits in any cell mean HHMMSS, else HHMM.
int cifras_de_hora(const Tabla& tb) {
  size_t mas_larga = 0;
  for (const Ref r : tb.hora) {
    const std::string_view h = comun::sin_blancos(tb.ver(r));
    if (h.empty() || h.size() > 6 || h.find_first_not_of("0123456789") != std::string_view::npos) return 0;
    mas_larga = std::max(mas_larga, h.size());
  }
  return mas_larga >= 5 ? 6 : mas_larga >= 3 ? 4 : 0;
}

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

// Whether `s` is digits in groups of three after a first group of one to
// three, joined by "." ("15.234", "1.234.567"): a thousands mark.
bool miles_con_punto(std::string_view s) {
  const size_t p = s.find('.');
  if (p == 0 || p > 3 || p == std::string_view::npos) return false;
  for (size_t i = 0; i < s.size(); ++i) {
    const bool punto = i >= p && (i - p) % 4 == 0;
    if (punto ? s[i] != '.' : !(s[i] >= '0' && s[i] <= '9')) return false;
  }
  return (s.size() - p) % 4 == 0;
}

// A cell of a file whose numbers use a decimal comma: "1,0845", "15.234,50"
// (points mark thousands), "15.234"; FALTA when it is no such number.
double numero_coma(std::string_view celda) {
  std::string_view s = comun::sin_blancos(celda);
  std::string_view signo;
  if (!s.empty() && (s[0] == '-' || s[0] == '+')) {
    signo = s.substr(0, 1);
    s.remove_prefix(1);
  }
  const size_t coma = s.find(',');
  std::string_view entera = s.substr(0, coma);
  if (entera.find('.') != std::string_view::npos && !miles_con_punto(entera)) return FALTA;
  std::string t(signo);
  for (char c : entera)
    if (c != '.') t += c;
  if (coma != std::string_view::npos) {
    const std::string_view decimales = s.substr(coma + 1);
    if (decimales.empty() || decimales.find_first_not_of("0123456789") != std::string_view::npos) return FALTA;
    t += '.';
    t += decimales;
  }
  return numero(t);
}

// Whether a file writes its prices with a decimal comma: among the price
// cells of its first 1000 rows, more hold a comma than a point alone. Where
// the comma also separates the fields (or tabs do), a cell with a comma
// counts only when it reads as such a number ("1,14598", quoted in a
// comma-separated file), not as a thousands comma before a point ("1,234.50").
bool coma_decimal(std::string_view texto, char sep, const Columnas& col) {
  if (!col.precios()) return false;
  LectorCsv lector(texto, sep);
  std::vector<std::string_view> celdas;
  size_t comas = 0, puntos = 0;
  for (int fila = 0; fila < 1000 && lector.fila(celdas); ++fila)
    for (int k = 0; k < 4; ++k) {
      const std::string_view c = celdas[col.de[k]];
      if (c.find(',') != std::string_view::npos) {
        if (sep == ';' || !std::isnan(numero_coma(c))) ++comas;
      } else if (c.find('.') != std::string_view::npos) {
        ++puntos;
      }
    }
  return comas > puntos;
}

// Reads every row (the whole file, so a bad row refuses it before any column
// check). The table is filled only when the columns are there.
Tabla leer(std::string_view texto, LectorCsv& lector, const Columnas& col, bool coma) {
  Tabla tb;
  tb.texto = texto;
  const bool llenar = col.precios() && col.fecha >= 0;
  if (llenar) tb.velas.reserve(texto.size() / 48);
  const auto valor = coma ? numero_coma : numero;
  std::vector<std::string_view> celdas;
  while (lector.fila(celdas)) {
    if (!llenar) continue;
    Vela v{SIN_FECHA, valor(celdas[col.de[0]]), valor(celdas[col.de[1]]), valor(celdas[col.de[2]]),
           valor(celdas[col.de[3]]), 0.0};
    if (col.de[4] >= 0) {
      v.v = valor(celdas[col.de[4]]);
      if (std::isnan(v.v)) v.v = 0.0;
    }
    tb.velas.push_back(v);
    tb.fecha.push_back(tb.guardar(celdas[col.fecha]));
    if (col.hora >= 0) tb.hora.push_back(tb.guardar(celdas[col.hora]));
  }
  return tb;
}

// Whether the header row is in fact a candle: it starts with a digit and four
// of its cells or more are numbers.
bool es_una_vela(const std::vector<std::string>& cabecera) {
  if (cabecera.empty()) return false;
  const std::string_view primera = comun::sin_blancos(cabecera[0]);
  if (primera.empty() || primera[0] < '0' || primera[0] > '9') return false;
  int numeros = 0;
  for (const std::string& c : cabecera)
    if (!std::isnan(numero(c)) || !std::isnan(numero_coma(c))) ++numeros;
  return numeros >= 4;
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

// How the text dates were read.
enum class Lectura {
  dia_mes,     // day first, or no day/month-shaped dates at all
  mes_dia,     // month first: that reading reads rows the other cannot, or alone gives a candle series
  dia_mes_no,  // day first where most dates are not shaped like 31/01/2024 (31-01-2024), for the same reasons
  dudosa,      // day first, though month first reads every date too
};

// The refusals of the dates.
enum class FallaFechas { ninguna, ilegibles, ambiguas };

// The dates of every row read one way.
struct LecturaFechas {
  std::vector<int64_t> t;       // SIN_FECHA where the text cannot be read
  std::vector<uint8_t> marcas;  // 1: a date without offset (local time), 2: a fraction was dropped
  size_t ilegibles = 0;
  size_t ano_al_final = 0;      // dates read with the year last: the other reading may differ
};

LecturaFechas leer_fechas(const Tabla& tb, bool dia_primero) {
  const size_t n = tb.velas.size();
  std::string junto;
  LecturaFechas l;
  l.t.assign(n, SIN_FECHA);
  l.marcas.assign(n, 0);
  for (size_t i = 0; i < n; ++i) {
    const std::optional<Fecha> f = interno::leer_fecha(tb.texto_fecha(i, junto), dia_primero);
    if (!f) {
      ++l.ilegibles;
      continue;
    }
    l.t[i] = f->segundos;
    l.marcas[i] = static_cast<uint8_t>((f->con_zona ? 0 : 1) | (f->fraccion ? 2 : 0));
    if (f->ano_al_final) ++l.ano_al_final;
  }
  return l;
}

// The steps between the dates of a reading, in file order.
struct Pasos {
  size_t adelante = 0, atras = 0;  // steps forward and backward in time
  int64_t mediana = 0;             // of the non-zero steps, in absolute value
  int64_t mayor = 0;               // the largest of them
  bool ordenada() const { return adelante == 0 || atras == 0; }
};

Pasos pasos(const std::vector<int64_t>& t) {
  Pasos p;
  std::vector<int64_t> d;
  int64_t antes = SIN_FECHA;
  for (int64_t x : t) {
    if (x == SIN_FECHA) continue;
    if (antes != SIN_FECHA && x != antes) {
      (x > antes ? p.adelante : p.atras) += 1;
      d.push_back(x > antes ? x - antes : antes - x);
    }
    antes = x;
  }
  if (d.empty()) return p;
  p.mayor = *std::max_element(d.begin(), d.end());
  std::nth_element(d.begin(), d.begin() + static_cast<std::ptrdiff_t>(d.size() / 2), d.end());
  p.mediana = d[d.size() / 2];
  return p;
}

// Whether a reading makes a series of candles of `paso` seconds: every step
// in one direction, the usual step the candle size, and no gap past ten days
// (weekends and holidays are shorter; a day and month read the wrong way round
// turn the next day into the next month).
bool serie_limpia(const Pasos& p, int64_t paso) {
  return p.ordenada() && p.mediana == paso && p.mayor <= 10 * 86400;
}

// Chooses between the reading of the file's shape (`propia`) and the other
// one for dates with the year last. Rows that only one reading can read (a
// 13 or more where the other wants the month) weigh for it, and the heavier
// reading wins; when both read rows the other cannot, it must also give a
// candle series. When neither weighs more, the reading that gives a candle
// series wins, the file's own first; otherwise a month-first file stays
// month first, a day-first file that stays in order is read day first with
// a doubt, and anything else is refused as ambiguous.
// Returns whether the other reading was chosen.
std::optional<bool> elegir(const LecturaFechas& propia, const LecturaFechas& otra, bool dia_primero, int64_t paso,
                           bool& dudosa) {
  size_t solo_propia = 0, solo_otra = 0;
  bool difieren = false;
  for (size_t i = 0; i < propia.t.size(); ++i) {
    const bool a = propia.t[i] != SIN_FECHA, b = otra.t[i] != SIN_FECHA;
    solo_propia += a && !b;
    solo_otra += b && !a;
    difieren = difieren || propia.t[i] != otra.t[i];
  }
  if (!difieren) return false;
  if (solo_propia != solo_otra) {
    const bool gana_otra = solo_otra > solo_propia;
    if (solo_propia > 0 && solo_otra > 0 && !serie_limpia(pasos((gana_otra ? otra : propia).t), paso))
      return std::nullopt;
    return gana_otra;
  }
  const Pasos p = pasos(propia.t);
  if (serie_limpia(p, paso)) return false;
  if (serie_limpia(pasos(otra.t), paso)) return true;
  if (!dia_primero) return false;  // month first, as the file's shape says
  if (p.ordenada()) {
    dudosa = true;
    return false;
  }
  return std::nullopt;
}

// Text dates. Day first when most texts are shaped like 31/01/2024, month
// first otherwise; dates with the year last are also read the other way
// round, and `elegir` settles which reading holds. Dates without an offset
// are wall-clock times of `zona`.
FallaFechas fechar_textos(Tabla& tb, std::string_view zona, int64_t paso, Lectura& lectura) {
  const size_t n = tb.velas.size();
  std::string junto;
  size_t dia_mes = 0;
  for (size_t i = 0; i < n; ++i)
    if (interno::forma_dia_mes(tb.texto_fecha(i, junto))) ++dia_mes;
  const bool dia_primero = n > 0 && static_cast<double>(dia_mes) / static_cast<double>(n) > 0.5;

  LecturaFechas l = leer_fechas(tb, dia_primero);
  lectura = Lectura::dia_mes;
  if (l.ano_al_final > 0 || l.ilegibles > 0) {
    LecturaFechas otra = leer_fechas(tb, !dia_primero);
    bool dudosa = false;
    const std::optional<bool> cambiar = elegir(l, otra, dia_primero, paso, dudosa);
    if (!cambiar) return FallaFechas::ambiguas;
    if (*cambiar) {
      l = std::move(otra);
      lectura = dia_primero ? Lectura::mes_dia : Lectura::dia_mes_no;
    } else if (dudosa) {
      lectura = Lectura::dudosa;
    }
  }
  if (n > 0 && static_cast<double>(l.ilegibles) / static_cast<double>(n) > 0.2) return FallaFechas::ilegibles;
  for (size_t i = 0; i < n; ++i) tb.velas[i].t = l.t[i];

  std::optional<interno::ZonaLocal> local;
  for (size_t i = 0; i < n; ++i) {
    int64_t& x = tb.velas[i].t;
    if (x == SIN_FECHA) continue;
    if (l.marcas[i] & 1) {
      if (!local) local.emplace(zona);
      const std::optional<int64_t> utc = local->a_utc(x);
      x = utc ? *utc : SIN_FECHA;
    }
    // The dropped fraction moves a time before 1970 toward zero.
    if (x != SIN_FECHA && (l.marcas[i] & 2) && x < 0) ++x;
  }
  return FallaFechas::ninguna;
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

// The rows the import leaves out (no date, a price missing or not above
// zero): how many, and the first of them in file order.
struct Fuera {
  size_t cuantas = 0;
  size_t primera = 0;
};

bool sin_usar(const Vela& v) { return v.t == SIN_FECHA || !(v.o > 0) || !(v.h > 0) || !(v.l > 0) || !(v.c > 0); }

Fuera fuera_de(const std::vector<Vela>& velas) {
  Fuera f;
  for (size_t i = velas.size(); i-- > 0;)
    if (sin_usar(velas[i])) {
      ++f.cuantas;
      f.primera = i;
    }
  return f;
}

// " Quedan fuera N filas …; la primera, en la línea L: «…»." or nothing.
std::string texto_fuera(const Fuera& f, std::string_view texto, char sep) {
  if (f.cuantas == 0) return "";
  LectorCsv lector(texto, sep);
  std::vector<std::string_view> celdas;
  for (size_t k = 0; k <= f.primera; ++k) lector.fila(celdas);
  const std::string_view resto = texto.substr(lector.inicio());
  const std::string_view linea = resto.substr(0, resto.find_first_of("\r\n"));
  std::string fila = comun::cortar(linea, 80);
  if (fila.size() < linea.size()) fila += "…";
  const bool una = f.cuantas == 1;
  return std::string(una ? " Queda fuera 1 fila" : " Quedan fuera " + agrupado(f.cuantas) + " filas") +
         " sin fecha, hora o precios válidos; " + (una ? "es" : "la primera es") + " la línea " +
         std::to_string(lector.linea()) + ": «" + fila + "».";
}

// Drops the rows without a date or with a price missing or not above zero,
// then every repeated time but its first row, and sorts by time.
void depurar(std::vector<Vela>& velas) {
  std::erase_if(velas, sin_usar);
  const auto antes = [](const Vela& a, const Vela& b) { return a.t < b.t; };
  const bool crecientes =
      std::adjacent_find(velas.begin(), velas.end(), [](const Vela& a, const Vela& b) { return a.t >= b.t; }) ==
      velas.end();
  if (crecientes) return;
  std::stable_sort(velas.begin(), velas.end(), antes);
  velas.erase(std::unique(velas.begin(), velas.end(), [](const Vela& a, const Vela& b) { return a.t == b.t; }),
              velas.end());
}

// The seconds of a candle size ("1m", "5m", "1h" or "1d").
int64_t segundos_de(std::string_view velas) {
  return velas == "1m" ? 60 : velas == "5m" ? 300 : velas == "1h" ? 3600 : 86400;
}

std::string texto_falla(FallaFechas f, std::string_view velas) {
  if (f == FallaFechas::ilegibles) return "No entiendo el formato de las fechas.";
  return "Las fechas valen como día/mes/año y como mes/día/año, y ninguna de las dos lecturas da una serie "
         "ordenada de velas de " + std::string(velas) + ": guarda las fechas como año-mes-día (2024-01-31).";
}

// What the success text adds about the reading of the dates.
const char* nota(Lectura l) {
  if (l == Lectura::mes_dia) return " (fechas leídas como mes/día/año)";
  if (l == Lectura::dia_mes_no) return " (fechas leídas como día/mes/año)";
  if (l == Lectura::dudosa) return " (fechas leídas como día/mes/año; también valdrían como mes/día/año: revísalas)";
  return "";
}

std::string dia_utc(int64_t t) {
  const date::sys_days dia{date::days(comun::floor_div(t, 86400))};
  return date::format("%Y-%m-%d", dia);
}

}  // namespace

Resultado importar(std::string_view texto, std::string_view clase, std::string_view simbolo, std::string_view velas,
                   std::string_view zona) {
  // Terminals and spreadsheets save UTF-16, with or without a byte-order
  // mark, or one byte per character in Windows-1252.
  const std::optional<std::string> utf8 = comun::texto_a_utf8(texto);
  if (utf8) texto = *utf8;
  const std::string sim = interno::simbolo_limpio(simbolo);
  if (!en(CLASES, clase)) return {false, "Clase de mercado no válida."};
  if (sim.empty()) return {false, "Pon el símbolo (por ejemplo, EURUSD)."};
  if (!en(TAMANOS, velas)) return {false, "Elige 1 min, 5 min, 1 hora o diario."};

  Columnas col;
  Tabla tb;
  bool sin_cabecera = false;
  char sep = '\t';
  try {
    if (texto.size() >= PROPIA) throw ErrorArchivo("el archivo pasa de 2 GB");
    sep = separador(texto);
    LectorCsv lector(texto, sep);
    std::vector<std::string> cabecera = lector.cabecera();
    sin_cabecera = es_una_vela(cabecera);
    marcar_repetidos(cabecera);
    col = columnas(cabecera);
    tb = leer(texto, lector, col, coma_decimal(texto, sep, col));
  } catch (const ErrorArchivo& e) {
    return {false, std::string("No entiendo el archivo: ") + e.what()};
  }
  if (!col.precios() && sin_cabecera)
    return {false, "El archivo no tiene fila de cabecera: añade como primera línea los nombres de las columnas, "
                   "separados como los datos (date, time, open, high, low, close, volume; o fecha, hora, apertura, "
                   "máximo, mínimo, cierre, volumen)."};
  if (!col.precios()) return {false, "Faltan columnas de apertura, máximo, mínimo o cierre."};
  if (col.fecha < 0) return {false, "No encuentro la columna de fecha."};

  Lectura lectura = Lectura::dia_mes;
  tb.hora_cifras = cifras_de_hora(tb);
  if (!fechar_unix(tb)) {
    const FallaFechas falla = fechar_textos(tb, zona, segundos_de(velas), lectura);
    if (falla != FallaFechas::ninguna) return {false, texto_falla(falla, velas)};
  }
  tb.fecha = {};
  tb.hora = {};
  tb.aparte = {};
  std::vector<Vela>& filas = tb.velas;
  const Fuera dejadas = fuera_de(filas);
  depurar(filas);
  // The engine would refuse the whole file, and the market would vanish from the list.
  if (auto fuera = descargar::fuera_de_anos(filas)) return {false, "El archivo tiene " + *fuera + "."};

  const size_t minimo = (velas == "1m" || velas == "5m") ? 2000 : 400;
  if (filas.size() < minimo)
    return {false, "Hacen falta al menos " + std::to_string(minimo) + " velas; el archivo tiene " +
                       std::to_string(filas.size()) + "."};

  const auto ruta = descargar::nombre_archivo_velas(clase, sim, velas);
  comun::escribir_atomico(ruta, descargar::texto_velas(filas));
  return {true, sim + " importado: " + agrupado(filas.size()) + " velas de " + std::string(velas) + " del " +
                    dia_utc(filas.front().t) + " al " + dia_utc(filas.back().t) + nota(lectura) + "." +
                    texto_fuera(dejadas, texto, sep)};
}

}  // namespace importar
