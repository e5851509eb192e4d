// Shared helpers that no module owns: Python-compatible JSON text and numbers,
// atomic file writing, time text, small numeric helpers and the random source.
// Every module formats floats and writes JSON through these functions only.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <random>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace comun {

using Json = nlohmann::ordered_json;
namespace fs = std::filesystem;

// ---------------------------------------------------------------------------
// Errors carrying a Python-style kind ("ValueError", "KeyError", ...), so that
// messages shown to the user read "Kind: message" everywhere.
class ErrorPy : public std::runtime_error {
 public:
  ErrorPy(std::string tipo, const std::string& mensaje)
      : std::runtime_error(mensaje), tipo_(std::move(tipo)) {}
  const std::string& tipo() const { return tipo_; }

 private:
  std::string tipo_;
};

ErrorPy ValueError(const std::string& mensaje);
ErrorPy TypeError(const std::string& mensaje);
// The message of a missing key is the key's repr, as Python shows it: 'stop'.
ErrorPy KeyError(const std::string& clave);
ErrorPy IndexError(const std::string& mensaje);
ErrorPy ZeroDivisionError(const std::string& mensaje = "float division by zero");

// d[k] of a map that must hold key k: KeyError('k') when it is missing,
// TypeError with Python's text when d is no map ("'NoneType' object is not
// subscriptable", "list indices must be integers or slices, not str").
const Json& campo(const Json& d, std::string_view k);

// "Kind: message" of any exception (filesystem and system errors read OSError).
std::string texto_error(const std::exception& e);

// ---------------------------------------------------------------------------
// JSON as Python's json module writes and reads it.
struct OpcionesJson {
  bool ensure_ascii = true;     // \uXXXX (lower-case hex) for everything outside ASCII
  int indent = -1;              // -1: one line; N >= 0: N spaces a level, ',' + newline
  bool sort_keys = false;
  std::string_view sep_item = ", ";   // only when indent < 0
  std::string_view sep_clave = ": ";
  bool nan_como_null = false;   // replies to the browser must be valid JSON
};

// json.dumps. Throws ValueError for text that is not valid UTF-8.
std::string dumps(const Json& valor, const OpcionesJson& op = {});
// Compact one-line form with ensure_ascii off, as the generator's files use.
inline std::string dumps_utf8(const Json& valor) {
  OpcionesJson op;
  op.ensure_ascii = false;
  return dumps(valor, op);
}

// json.loads: keeps key order and integer/real kinds, accepts NaN, Infinity and
// -Infinity; rejects a BOM, trailing data and invalid UTF-8; nesting is limited.
// A repeated key keeps its first position and its last value. Throws ValueError.
Json loads(std::string_view texto);

// ---------------------------------------------------------------------------
// Files.
// Whole file as bytes; nullopt when the file does not exist. Other failures throw.
std::optional<std::string> leer_texto(const fs::path& ruta);
// The parsed file; `defecto` when the file is missing or cannot be read or parsed.
Json leer_json_o(const fs::path& ruta, const Json& defecto);
// For read-modify-write: `defecto` only when the file is missing; a file that
// exists but cannot be read or parsed throws (nothing must then be written).
Json leer_json_estricto(const fs::path& ruta, const Json& defecto);

// Writes `contenido` to `ruta` atomically: a unique temporary file beside the
// target, fsync, rename over the target, fsync of the folder. On failure the
// target is unchanged, the temporary file removed and the error thrown.
// Files are private to their owner unless `modo` says otherwise.
void escribir_atomico(const fs::path& ruta, std::string_view contenido, unsigned modo = 0600);
// Removes from `carpeta` the temporary files escribir_atomico left behind in
// processes that are no longer alive (killed between create and rename); the
// number removed. A folder that cannot be listed removes nothing.
int borrar_temporales_huerfanos(const fs::path& carpeta);
// Appends one line (a newline is added) to a JSON-lines file in one write; when
// the file does not end with a newline one is put first. With `sincronizar`
// the line is on disk before the call returns (for a line that must survive
// a power cut before a later rewrite that relies on it).
void anexar_linea(const fs::path& ruta, std::string_view linea, bool sincronizar = false);

// ---------------------------------------------------------------------------
// Numbers and values as Python shows them.
std::string py_repr(double x);                 // repr(float): "1.0", "1e+16", "1e-05"
std::string py_str(const Json& v);              // str(): "None", "True", "1.0", 'a' in containers
std::string formato_g(double x);                // format(x, "g")
double py_round(double x, int n);               // round(x, n): exact value, ties to even
double py_round(double x);                      // round(x) as a float value (ties to even)
double np_round(double x, int n);               // NumPy: x*10^n to nearest even, / 10^n
bool py_truthy(const Json& v);
int64_t py_int(const Json& v);                  // int(v); ValueError / TypeError
double py_float(std::string_view texto);        // float(text); ValueError
bool es_numero(const Json& v);                  // int or float, not bool
double a_double(const Json& v);                 // number (or bool) as double; TypeError otherwise

// Text cut to its first n Unicode code points.
std::string cortar(std::string_view utf8, size_t n);
bool utf8_valido(std::string_view s);
// str.lower() for ASCII and the Latin-1 capitals (À..Þ but ×, as in "Á" -> "á");
// every other character is kept as it is.
std::string minusculas(std::string_view utf8);
// The text without the leading and trailing characters Python's str.strip()
// removes (ASCII and Unicode white space, U+001C..U+001F); a view into `utf8`.
std::string_view sin_blancos(std::string_view utf8);

// A name the user gave that may name files of a data sub-folder (workflows,
// portfolios): 1 to 40 of a-z, 0-9, "_" and "-".
bool nombre_archivo_valido(std::string_view nombre);

// Floor division and modulo as Python's // and % on integers.
int64_t floor_div(int64_t a, int64_t b);
int64_t floor_mod(int64_t a, int64_t b);

// ---------------------------------------------------------------------------
// Time.
double ahora();                                  // time.time()
std::string hora_local(const char* formato, double segundos);  // strftime on local time
std::string hora_local(const char* formato);                   // ... of now

// ---------------------------------------------------------------------------
// Numeric helpers.
// NumPy percentile (linear method) of unsorted values; q in [0, 100].
double percentil(std::vector<double> valores, double q);
// Sum of the values in order with the rounding error carried along and added
// at the end, as Python's sum() of floats does.
double suma_compensada(const std::vector<double>& valores);
// Pearson correlation (NaN when either series is constant or shorter than 2).
double correlacion(const std::vector<double>& a, const std::vector<double>& b);

// ---------------------------------------------------------------------------
// Random source of the genetic search. Fixed algorithms over mt19937_64, so the
// same seed gives the same draws with every standard library. Virtual so tests
// can script a sequence of draws.
class Azar {
 public:
  Azar();                                  // seeded from system entropy
  explicit Azar(uint64_t semilla);
  virtual ~Azar() = default;

  virtual uint64_t bits();                 // 64 raw bits
  virtual double random();                 // [0, 1), 53 bits
  virtual int64_t randint(int64_t a, int64_t b);   // a..b, both included
  virtual double uniform(double a, double b);      // a + (b - a) * random()
  // Index for choice() over n elements (n > 0): one bounded draw, also for n == 1.
  virtual size_t indice(size_t n);
  // k distinct positions of 0..n-1 in draw order (partial Fisher-Yates); k == 0 draws nothing.
  virtual std::vector<size_t> sample(size_t n, size_t k);

  template <class Seq>
  const typename Seq::value_type& choice(const Seq& s) {
    if (s.empty()) throw IndexError("Cannot choose from an empty sequence");
    return s[indice(s.size())];
  }
  template <class Vec>
  void shuffle(Vec& v) {
    for (size_t i = v.size(); i > 1; --i) std::swap(v[i - 1], v[acotado(i)]);
  }

 protected:
  uint64_t acotado(uint64_t n);            // uniform in [0, n), n > 0, by rejection

 private:
  std::mt19937_64 motor_;
};

}  // namespace comun
