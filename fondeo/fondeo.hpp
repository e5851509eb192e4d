// The funding exam simulator: templates of prop-firm accounts (built-in and
// the user's file) and their cleaning and saving; daily results of a trade
// list and the exam played from every start day, one day at a time or for
// every start day at once; the evaluation of every account, the quick score
// of the generator, one account in detail and live challenges.
//
// A template (`regla`) stays a JSON map: it is shown and stored as it is, with
// its own key order and number kinds. Code that needs its rules reads them
// once, through firma(), into a typed value.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "comun/comun.hpp"
#include "motor/motor.hpp"

namespace fondeo {

using comun::Json;
namespace fs = std::filesystem;

// ---------------------------------------------------------------------------
// Tables of the simulator.

// Short ids the interface and older settings use, and the account they name.
inline constexpr motor::TablaFija<std::string_view, 7> ALIAS{{{
    {"ftmo2", "ftmo2_100k"},
    {"ftmo1", "ftmo1_100k"},
    {"fundednext", "fn2_100k"},
    {"the5ers", "t5hs_100k"},
    {"topstep", "topstep_50k"},
    {"apex", "apex_50k"},
    {"lucid", "lucidflex_50k"},
}}};

// Multipliers of the backtest's position size tried for every template.
inline constexpr std::array<double, 9> MULTIPLICADORES{0.25, 0.5, 0.75, 1.0, 1.5, 2.0, 3.0, 4.0, 6.0};

// Most days (positions of the daily series) one exam phase may last.
inline constexpr int MAX_DIAS = 260;

// The fields of a cleaned template with their kinds, in the order the cleaned
// record keeps them (its `fases` follow them).
enum class Tipo { Texto, Real, Entero };
struct Campo {
  std::string_view nombre;
  Tipo tipo;
};
inline constexpr std::array<Campo, 14> CAMPOS{{
    {"id", Tipo::Texto},
    {"empresa", Tipo::Texto},
    {"programa", Tipo::Texto},
    {"cuenta", Tipo::Texto},
    {"moneda", Tipo::Texto},
    {"nombre", Tipo::Texto},
    {"capital", Tipo::Real},
    {"precio", Tipo::Real},
    {"perdida_diaria", Tipo::Real},
    {"perdida_max", Tipo::Real},
    {"arrastre", Tipo::Texto},
    {"bloqueo", Tipo::Real},
    {"consistencia", Tipo::Real},
    {"dias_min", Tipo::Entero},
}};

// Names of the exam's outcome codes 0 to 3.
inline constexpr std::array<std::string_view, 4> NOMBRES{"aprueba", "diaria", "maxima", "tiempo"};

// The user's templates file, in the data folder in force at each call.
fs::path ARCHIVO();

// ---------------------------------------------------------------------------
// Built-in templates.

// Money changes of one account size; each becomes a percentage of its capital.
struct Cambios {
  std::optional<double> objetivo, maxima, diaria, bloqueo;
};
// One size of a programme: its label ("2.5K"), capital and price as they are
// written in the template (an integer stays an integer), and its changes.
struct Tamano {
  std::string etiqueta;
  Json capital;
  Json precio;
  std::optional<Cambios> cambios;
};
// The accounts of one programme, one per size, in order. `valores` holds the
// programme's rule values by field name (`fases`, `perdida_diaria`,
// `perdida_max`, `arrastre`, `bloqueo`, `consistencia`, `dias_min`).
Json _cuentas(std::string_view empresa, std::string_view programa, std::string_view clave,
              std::string_view moneda, const std::vector<Tamano>& tamanos, const Json& valores);

// The 43 built-in templates (a JSON array), built once.
const Json& PLANTILLAS();

// ---------------------------------------------------------------------------
// Templates in force.

// The user's list from the templates file when it is a non-empty list of maps
// that all hold "empresa", as stored; otherwise a copy of the built-in list.
// Never fails; the file is read at every call.
Json reglas();

// The template with id `rid` (an exact id first, then a short id of ALIAS) in
// `lista`, or in reglas() when `lista` is empty or null. nullopt when none has
// it. KeyError('id') when the search meets a template without an id.
std::optional<Json> buscar_regla(std::string_view rid, const Json& lista = Json());
// As buscar_regla(), but an unknown id gives the first template of the list
// (stored settings and live challenges rely on always getting one).
Json regla_por_id(std::string_view rid, const Json& lista = Json());

// The rules of a template that decide the exam's outcome. Two templates with
// equal signatures pass and fail alike; numbers compare by value (10 == 10.0).
struct Firma {
  std::vector<double> fases;
  std::optional<double> perdida_diaria;
  double perdida_max = 0;
  std::optional<std::string> arrastre;
  std::optional<double> bloqueo;
  std::optional<double> consistencia;
  double dias_min = 0;
  bool operator==(const Firma&) const = default;
  auto operator<=>(const Firma&) const = default;
};
// KeyError naming `fases` or `perdida_max` when missing; TypeError naming the
// field when one holds a value of the wrong kind.
Firma firma(const Json& r);

// ---------------------------------------------------------------------------
// Editing.

// The cleaned list, or the one sentence telling the user what to fix.
struct Limpieza {
  std::optional<Json> lista;
  std::optional<std::string> mensaje;
};
// Cleans a list of templates as the interface sends it (any JSON value). Pure.
// TypeError when an element is not a map.
Limpieza validar_reglas(const Json& lista);

// Writes `lista` whole to the templates file (atomically; on failure the
// previous file stays as it was and the error is thrown).
void guardar_reglas(const Json& lista);

// ---------------------------------------------------------------------------
// Daily results and the exam.

// Outcome codes of an exam phase and of a whole attempt.
enum Codigo : std::int8_t { APRUEBA = 0, DIARIA = 1, MAXIMA = 2, TIEMPO = 3, SIN_TERMINAR = 4 };

// What the exam reads of a template, checked before anything is played:
// `capital` > 0, `perdida_max` > 0, one or more targets all > 0 and every
// number finite. KeyError / TypeError name a missing or mistyped field,
// ValueError names the template and the field out of range.
struct Plantilla {
  std::string id;
  double capital = 0;
  double precio = 0;  // 0 when absent
  Firma reglas;
  static Plantilla leer(const Json& r);
};

// One value a day: every Monday-to-Friday UTC date of a stretch plus every
// other date on which a trade closed; a day's value is the sum of the net
// results of the trades that closed on it (a fraction of capital).
struct Diario {
  std::vector<std::int64_t> dias;  // UTC dates as days since 1970-01-01, ascending
  std::vector<double> valores;
};
// nullopt when there are no trades. `desde` and `hasta` are UTC nanoseconds.
std::optional<Diario> diario(std::span<const motor::Operacion> ops, std::int64_t desde, std::int64_t hasta);

// How a phase ended and the position after the last day it used.
struct FinFase {
  Codigo cod;
  std::int64_t dia;
  bool operator==(const FinFase&) const = default;
};
// One phase with target `objetivo` (% of capital) played on money values `v`
// from position `ini`, with the rules of a checked template.
FinFase _fase(std::span<const double> v, std::int64_t ini, double capital, double objetivo, const Firma& regla);

// The exam statistics of one template at one size multiplier.
struct EstadisticaExamen {
  double multiplicador = 0;
  std::int64_t intentos = 0;
  double aprueba = 0, diaria = 0, maxima = 0, tiempo = 0;  // percent, one decimal
  std::optional<std::int64_t> dias_mediana;
  std::optional<std::int64_t> coste_por_aprobada;
  Json json() const;
  bool operator==(const EstadisticaExamen&) const = default;
};
// The statistics of the attempts with codes `cod` and lengths `largos` (days
// from the start day to the deciding day); unfinished ones are left out.
// nullopt when fewer than 20 are decided.
std::optional<EstadisticaExamen> estadistica(double multiplicador, double precio, std::span<const std::int8_t> cod,
                                             std::span<const std::int64_t> largos);
// The series repeated end to end so that, played as a loop, every attempt of
// `fases` phases that starts on a real day ends with a decision.
std::vector<double> en_bucle(std::span<const double> v, std::size_t fases);
// The exam of template `regla` at size `multiplicador` from every day of the
// daily series `diario_pct` (fractions of capital), optionally as a loop.
std::optional<EstadisticaExamen> examen(std::span<const double> diario_pct, const Json& regla, double multiplicador,
                                        bool circular = false);

// ---------------------------------------------------------------------------
// The exam for every start day at once.

// The running values of a phase that begins on each day of a daily series
// (fractions of capital at size 1), over the MAX_DIAS days that follow. Rows
// are computed when asked for; fila() gives one whole row.
class Base {
 public:
  explicit Base(std::vector<double> v);

  std::int64_t N = 0;
  std::int64_t W = MAX_DIAS;

  // One row: cell k is day i + k of a phase that begins on day i.
  struct Fila {
    std::vector<std::uint8_t> valido;
    std::vector<double> P, bal, pico, mejor;
    std::vector<std::int64_t> dias_op;
    std::int64_t largo = 0;
  };
  Fila fila(std::int64_t i) const;
  std::int64_t largo(std::int64_t i) const { return std::min<std::int64_t>(W, N - i); }

  // Per row of an N x W row-major matrix: the lowest true column, W + 1 when none.
  static std::vector<std::int64_t> _primero(std::span<const std::uint8_t> m, std::int64_t W);

  // Per target of `objetivos`, in order: the code and end day of a phase with
  // that target beginning on each day, at size `m`, under the rules `regla`.
  struct CodDia {
    std::vector<std::int8_t> cod;
    std::vector<std::int64_t> dia;
  };
  std::vector<CodDia> fase(const Firma& regla, double m, std::span<const double> objetivos) const;

  // The end of phases with every target of `objetivos` that begin on day i.
  void _fila_fase(std::int64_t i, const Firma& regla, double m, std::span<const double> objetivos,
                  std::span<FinFase> fines) const;

  const std::vector<double>& valores() const { return v_; }

 private:
  std::vector<double> v_;
  std::vector<std::int64_t> sig_;  // position of the first day with trades at or after each day (N: none)
};

// The whole exam of `regla` at size `m` from each start day of `inicios`: the
// final code (0 when every phase passed) and the position after its last day.
struct Cadena {
  std::vector<std::int8_t> cod;
  std::vector<std::int64_t> d;
};
Cadena _cadena(const Base& B, std::int64_t N, std::span<const std::int64_t> inicios, const Firma& regla, double m);

// ---------------------------------------------------------------------------
// Account evaluation and the quick score.

// The exam statistics of one template at one multiplier; nullopt when fewer
// than 20 attempts were decided.
struct EntradaLote {
  std::string id;  // template id
  double multiplicador = 0;
  std::optional<EstadisticaExamen> estadistica;
};
// Every template of a batch at every multiplier, template by template and,
// within one, in multiplier order.
struct Lote {
  std::vector<EntradaLote> entradas;
  // The entry of (id, multiplier); nullptr when the batch has none.
  const EntradaLote* buscar(std::string_view id, double multiplicador) const;
};
// The exam of every template (checked first) at every multiplier of `mults`
// from every day of `diario_pct`, the days' matrices built once for all of
// them. With `circular` the series is played as a loop, long enough for the
// template with the most phases.
Lote examen_lote(std::span<const double> diario_pct, const Json& reglas, std::span<const double> mults,
                 bool circular = false);
Lote examen_lote(std::span<const double> diario_pct, std::span<const Plantilla> reglas, std::span<const double> mults,
                 bool circular = false);

// One account of an evaluation: the template's fields, the figures at its best
// multiplier with this account's own cost, and the pass rate at every
// multiplier that has figures. Without figures at any multiplier it is the
// no-data row.
struct FilaFondeo {
  Json id, nombre, empresa, programa, cuenta, moneda, capital, precio;
  std::optional<EstadisticaExamen> mejor;  // nullopt: no data
  std::vector<std::pair<double, double>> curva;  // (multiplier, aprueba)
  Json json() const;
};
// The accounts of `lista` (reglas() when null or empty) judged on the trades
// `ops` over [desde, hasta], best pass rate first; rows with a pass rate of 0
// and no-data rows last, in list order. Accounts with equal rules are played
// once. Empty without trades. KeyError when a template lacks `id`, `nombre`
// or `capital`; the exam's template check otherwise.
std::vector<FilaFondeo> evaluar(std::span<const motor::Operacion> ops, std::int64_t desde, std::int64_t hasta,
                                const Json& lista = Json(), bool circular = false);

// Multipliers of the quick score.
inline constexpr std::array<double, 3> MULTIPLICADORES_RAPIDA{0.5, 1.0, 2.0};
// The quick score: the best pass probability (0 to 1, at most three decimals)
// of template `regla_id` (regla_por_id: an unknown id scores the first
// template in force) at the multipliers 0.5, 1 and 2; 0.0 without trades or
// without enough days.
double nota_rapida(std::span<const motor::Operacion> ops, std::int64_t desde, std::int64_t hasta,
                   std::string_view regla_id = "ftmo2");

// ---------------------------------------------------------------------------
// One account in detail, and a live challenge.

// Everything the funding view shows of template `regla` on the trades `ops`
// over [desde, hasta]: the figures per multiplier, the best one, the attempts
// at the multiplier used (`multiplicador` when it is one of MULTIPLICADORES,
// kept as given so 2 stays 2; the best otherwise) with their outcomes, days to
// pass, months, and up to `ejemplos` example attempts replayed day by day.
// nullopt without trades; {"sin_datos": true} when no multiplier has figures.
// The exam's template check applies; ValueError for a negative `ejemplos`
// once some attempt finished.
std::optional<Json> detalle(std::span<const motor::Operacion> ops, std::int64_t desde, std::int64_t hasta,
                            const Json& regla, bool circular = false, const Json& multiplicador = Json(),
                            std::int64_t ejemplos = 24);

// The state of a live challenge that started at `inicio`: the phases of
// `regla` played once, in order, on the days up to `hasta`, every daily result
// times `multiplicador`. The exam's template check applies.
Json directo(std::span<const motor::Operacion> ops, std::int64_t inicio, std::int64_t hasta, const Json& regla,
             double multiplicador = 1.0);

}  // namespace fondeo
