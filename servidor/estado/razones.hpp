// Why a strategy passed or failed: each criterion of its stored exam with the
// value measured on the blind stretch, and the rules of its reserve test with
// the reserve's measures beside the blind stretch's.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "comun/comun.hpp"

namespace servidor {

using comun::Json;

// What the exam measures on the blind stretch, measured again now.
struct MedidasCiegas {
  Json ciegas;                 // measures of the blind trades
  Json doble;                  // the same with costs doubled
  std::vector<double> partes;  // compounded result in % of each of the four parts (none under 4 trades)
};

// A number as the interface writes it: `decimales` decimals after a comma,
// with its sign when `signo` ("+12,3", "-0,4", "1,52").
std::string cifra(double x, int decimales, bool signo = false);

// The exam's criteria [[text, verdict], ...] of `examen` (a stored exam
// block), each as {"texto", "pasa", "medido"}: the stored verdict and, in
// words, the value behind it, from `medidas` (none when the blind stretch
// could not be measured) and from the block's own p, market return and
// robust-bank failures. A criterion the interface does not know keeps
// "medido" null.
Json criterios_medidos(const Json& examen, const std::optional<MedidasCiegas>& medidas);

// The five rules of the reserve test of a strategy on timeframe `tf`, checked
// on the stored block `reserva` in the order the engine tries them, each as
// {"texto", "pasa", "medido"}.
Json reglas_reserva(const Json& reserva, const std::string& tf);

// {"examen": ..., "reserva": ...} of the stored record `registro` (a bank
// entry or an archive line): null where there is no block. Backtests the blind
// stretch under the generator's lab lock; when that fails the exam keeps its
// stored verdicts and "error_medida" says why.
//   examen: {"hora", "aprobado", "p", "liston", "mercado", "por_ano",
//            "robusto", "error", "criterios", "error_medida"}
//   reserva: {"hora", "aprobada", "desde", "reglas", "falla" (index of the
//            first rule that fails, null when none), "medidas": rows
//            {"medida", "decimales", "ciegas", "reserva"}}
Json razones(const Json& registro);

}  // namespace servidor
