// Reading candle files into candle tables, and the aggregation of candles.
//
// The reader takes the whole file in one read and parses it in place: no
// allocation per line, numbers through fast_float. What it accepts follows the
// usual CSV-table reading of such files: blank lines are skipped, a UTF-8 BOM
// is ignored, a short line leaves its last fields empty, blanks around a number
// are allowed, and the customary "not available" words count as empty fields.
// Anything else that is not a number, a line with more than six fields, an
// empty time or a value that is not finite makes the whole file unreadable.
#include <fast_float/fast_float.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <numeric>

#include "motor/motor.hpp"

namespace motor {

namespace {

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
constexpr int64_t NS = 1000000000;
// The times a candle may have: 1900-01-01 to 2150-01-01 UTC. Any two of them
// are less than 292 years apart, so their difference in nanoseconds, which
// resampling and the stretches compute, cannot overflow.
constexpr int64_t DESDE = -2208988800LL * NS;
constexpr int64_t HASTA = 5680281600LL * NS;

// The words that read as an empty field.
bool es_na(std::string_view s) {
  static constexpr std::string_view palabras[] = {"#N/A", "#N/A N/A", "#NA", "-1.#IND", "-1.#QNAN", "-NaN", "-nan",
                                                  "1.#IND", "1.#QNAN", "<NA>", "N/A", "NA", "NULL", "NaN",
                                                  "None", "n/a", "nan", "null"};
  for (auto p : palabras)
    if (s == p) return true;
  return false;
}

struct Lector {
  const fs::path& ruta;
  size_t linea = 0;

  [[noreturn]] void fallar(std::string_view que, std::string_view texto) const {
    throw comun::ValueError(ruta.filename().string() + ", line " + std::to_string(linea) + ": " + std::string(que) +
                            " '" + std::string(texto.substr(0, 40)) + "'");
  }

  // A real number that must be finite; NaN for an empty field.
  double numero(std::string_view s) const {
    if (s.empty()) return NaN;
    const char* a = s.data();
    const char* b = a + s.size();
    if (*a == '+' && b - a > 1 && a[1] != '+' && a[1] != '-') ++a;
    double x = 0;
    auto r = fast_float::from_chars(a, b, x);
    if (r.ec == std::errc() && r.ptr == b && std::isfinite(x)) return x;
    if (es_na(s)) return NaN;
    fallar("not a finite number:", s);
  }

  // UNIX seconds (integer or decimal) as UTC nanoseconds, within the years
  // the engine holds.
  int64_t tiempo(std::string_view s) const {
    const int64_t t = tiempo_sin_limites(s);
    if (t < DESDE || t >= HASTA) fallar("time outside the years 1900 to 2149:", s);
    return t;
  }

  int64_t tiempo_sin_limites(std::string_view s) const {
    if (s.empty()) fallar("missing time:", s);
    const char* a = s.data();
    const char* b = a + s.size();
    if (*a == '+' && b - a > 1 && a[1] != '+' && a[1] != '-') ++a;
    int64_t segundos = 0, ns = 0;
    auto r = std::from_chars(a, b, segundos);
    if (r.ec == std::errc() && r.ptr == b) {
      if (__builtin_mul_overflow(segundos, NS, &ns) || ns == std::numeric_limits<int64_t>::min())
        fallar("time out of range:", s);
      return ns;
    }
    double x = numero(s);
    if (std::isnan(x)) fallar("missing time:", s);
    // Whole seconds exactly, the fraction rounded to nanoseconds.
    double entero = std::trunc(x);
    if (std::fabs(entero) > 9.2e9) fallar("time out of range:", s);
    double fraccion = std::nearbyint((x - entero) * 1e9);
    return static_cast<int64_t>(entero) * NS + static_cast<int64_t>(fraccion);
  }
};

bool blanco(char c) { return c == ' ' || c == '\t'; }

std::string_view recortar(const char* a, const char* b) {
  while (a < b && blanco(*a)) ++a;
  while (b > a && blanco(b[-1])) --b;
  return {a, static_cast<size_t>(b - a)};
}

// Sorts the rows by time (stable) and keeps the first of rows sharing a time.
void ordenar(Tabla& d) {
  const size_t n = d.t.size();
  bool creciente = true;
  for (size_t i = 1; i < n && creciente; ++i) creciente = d.t[i - 1] < d.t[i];
  if (creciente) return;
  std::vector<uint32_t> orden(n);
  std::iota(orden.begin(), orden.end(), 0u);
  std::stable_sort(orden.begin(), orden.end(), [&](uint32_t a, uint32_t b) { return d.t[a] < d.t[b]; });
  size_t m = 0;
  for (size_t i = 0; i < n; ++i)
    if (m == 0 || d.t[orden[i]] != d.t[orden[m - 1]]) orden[m++] = orden[i];
  orden.resize(m);
  auto reunir = [&](auto& col) {
    std::remove_reference_t<decltype(col)> nueva(m);
    for (size_t i = 0; i < m; ++i) nueva[i] = col[orden[i]];
    col.swap(nueva);
  };
  reunir(d.t);
  reunir(d.open);
  reunir(d.high);
  reunir(d.low);
  reunir(d.close);
  reunir(d.volume);
}

}  // namespace

TablaPtr _leer(const fs::path& r) {
  std::optional<std::string> contenido = comun::leer_texto(r);
  if (!contenido) throw comun::ErrorPy("FileNotFoundError", "No such file: '" + r.string() + "'");
  const std::string& texto = *contenido;
  if (texto.size() / 2 > std::numeric_limits<uint32_t>::max()) throw comun::ValueError("file too large: " + r.string());

  auto d = std::make_shared<Tabla>();
  size_t lineas = static_cast<size_t>(std::count(texto.begin(), texto.end(), '\n')) + 1;
  for (auto* col : {&d->open, &d->high, &d->low, &d->close, &d->volume}) col->reserve(lineas);
  d->t.reserve(lineas);

  Lector lector{r};
  const char* p = texto.data();
  const char* fin = p + texto.size();
  if (texto.starts_with("\xEF\xBB\xBF")) p += 3;
  std::vector<double>* columnas[5] = {&d->open, &d->high, &d->low, &d->close, &d->volume};

  while (p < fin) {
    ++lector.linea;
    // Cut the line's fields; a line ends at "\n", "\r\n" or "\r".
    std::string_view campos[6];
    int k = 0;
    const char* q = p;
    bool solo_blancos = true;
    while (true) {
      const char* a = q;
      while (q < fin && *q != ',' && *q != '\n' && *q != '\r') {
        solo_blancos = solo_blancos && blanco(*q);
        ++q;
      }
      if (k == 6) lector.fallar("more than six fields:", std::string_view(p, static_cast<size_t>(q - p)));
      campos[k++] = recortar(a, q);
      if (q < fin && *q == ',') {
        solo_blancos = false;
        ++q;
        continue;
      }
      break;
    }
    if (q < fin && *q == '\r') {
      ++q;
      if (q < fin && *q == '\n') ++q;
    } else if (q < fin && *q == '\n') {
      ++q;
    }
    p = q;
    if (k == 1 && solo_blancos) continue;  // blank line

    d->t.push_back(lector.tiempo(campos[0]));
    for (int j = 0; j < 5; ++j) columnas[j]->push_back(j + 1 < k ? lector.numero(campos[j + 1]) : NaN);
  }
  if (d->t.empty()) throw comun::ValueError("no rows in " + r.string());
  ordenar(*d);
  return d;
}

std::vector<std::pair<std::string_view, std::string_view>> AGREGA(const Tabla& d) {
  std::vector<std::pair<std::string_view, std::string_view>> r{
      {"open", "first"}, {"high", "max"}, {"low", "min"}, {"close", "last"}};
  if (d.con_volumen) r.emplace_back("volume", "sum");
  return r;
}

}  // namespace motor
