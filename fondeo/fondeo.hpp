// The funding exam simulator: templates of prop-firm accounts (built-in and
// the user's file) and their cleaning and saving.
//
// A template (`regla`) stays a JSON map: it is shown and stored as it is, with
// its own key order and number kinds. Code that needs its rules reads them
// once, through firma(), into a typed value.
#pragma once

#include <array>
#include <optional>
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

}  // namespace fondeo
