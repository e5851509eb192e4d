// Hand-made strategies: their ids, and the editor's test run and save into
// the bank.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "comun/comun.hpp"
#include "motor/motor.hpp"

namespace generador {

using comun::Json;

// ---------------------------------------------------------------------------
// Strategy ids.

// The number of an id: the text after its first character when that is one
// or more ASCII digits that fit in 63 bits; none otherwise ("G" alone has none).
std::optional<int64_t> numero_id(std::string_view id);
// "G" and the number with at least five digits: 7 -> "G00007".
std::string formato_id(int64_t numero);

// The number of the next hand-made strategy: 1 + the largest of the bank ids'
// numbers (an id without one is a ValueError), the archived ids and the
// results-file keys that have one, and the state's "siguiente" (0 when
// missing; int() of it otherwise).
int64_t siguiente_numero_editor(const Json& banco, const std::set<std::string>& archivadas, const Json& resultados,
                                const Json& estado);

// ---------------------------------------------------------------------------
// The editor's test run and save.

// The lab run of a hand-made strategy over its election and blind stretches.
struct RecorridoEditor {
  Json eleccion, ciegas;  // the measures of each stretch
  Json curva;             // equity curve of the election trades then the blind trades
  std::int64_t inicio = 0, corte = 0, reserva = 0;  // start, blind start, reserve start (UTC ns)
};
// Runs the test record (clase, mercado, tf, lado, gen, tamano, riesgo_pct,
// cartera) under the lab lock; none when the market has no member data.
using CorrerEditor = std::function<std::optional<RecorridoEditor>(const Json& registro)>;

// A trade's result in multiples of its risk, for a backtest over M slots.
using EnR = std::function<double(const Json& c, const motor::Operacion& o, std::int64_t M)>;

// The run on `lab`: the strategy map of the record, its members (none: no
// run), the cut times, the election and blind trades, their results in R,
// their measures and the curve of both lists. Errors of the lab reach the caller.
std::optional<RecorridoEditor> recorrer_editor(motor::Lab& lab, const Json& registro, const EnR& en_r);

// The run through the cached lab of the record's class, under the lab lock.
std::optional<RecorridoEditor> correr_editor(const Json& registro);

// Checks the editor configuration's values that reach the lab and the bank:
// "clase" one of the engine's classes, "sim" a non-empty text, "tf" a known
// timeframe, "lado" 1 or -1, "tamano" "riesgo" or "capital", "riesgo_pct" a
// finite number above 0 and at most 100. Keys that are missing are left to
// the steps that need them. The refusal sentence, or none.
std::optional<std::string> revisar_cfg(const Json& cfg);

// The test of a hand-made strategy: {"ok": true, "reglas", "gen", "eleccion",
// "ciegas", "curva", "corte", "nota", "desde", "hasta"}; with `solo_reglas`
// only {"ok", "reglas", "gen"} and no lab run; a refusal {"ok": false,
// "texto"}. KeyError for a configuration without clase, sim, tf or lado;
// errors of the run reach the caller.
Json probar_editor(const Json& cfg, const Json& x, bool solo_reglas = false,
                   const CorrerEditor& correr = correr_editor);

// The duplicate key of a hand-made strategy: sim|tf|lado|clave(gen).
std::string clave_editor(const Json& cfg, const Json& gen);

struct Guardado {
  bool ok = false;
  std::string texto;
  std::optional<std::string> id;
};
// Tests the strategy and, when it is valid and neither in the bank nor in the
// suspended archive, appends its record (origin "editor") to banco.json and
// moves "siguiente" of estado.json past the new id's number.
Guardado guardar_editor(const Json& cfg, const Json& x, const CorrerEditor& correr = correr_editor);

}  // namespace generador
