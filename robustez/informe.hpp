// The professional robustness run of one strategy: every test on its history
// before the reserve, a text report printed as it goes, the verdict and the
// result block stored for the strategy; and the task that runs it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "comun/comun.hpp"
#include "generador/generador.hpp"

namespace robustez {

using comun::Json;

// round(v × 100), an exact half to the even neighbour: 0.625 gives 62.
std::int64_t por_ciento_entero(double v);

// The verdict over the pass marks (a mark that is not true counts as failed):
// all passed gives "ROBUSTA", or "ORIENTATIVA" in the quick mode; all but one
// "DUDOSA"; fewer "FRÁGIL".
struct Veredicto {
  std::string texto;
  int aprobadas = 0, total = 0;
};
Veredicto veredicto(const std::vector<Json>& marcas, bool rapido);

// Report lines of one test's result (each ends with a line break). A value
// the result lacks prints as "None".
void linea_tramo(std::ostream& o, const Json& fila);         // one walk-forward step
void linea_wf(std::ostream& o, const Json& wf);              // walk-forward summary
void linea_matriz(std::ostream& o, const Json& m);           // matrix summary
void linea_spp(std::ostream& o, const Json& s);              // parameter permutation
void linea_mc_operaciones(std::ostream& o, const Json& mc);  // its reason, or its figures
void linea_mc_precios(std::ostream& o, const Json& mp);
// The verdict line, after an empty line, with the whole elapsed seconds.
void linea_veredicto(std::ostream& o, const Veredicto& v, double segundos);

// The block stored for the strategy from the run's result map: veredicto,
// hora, wf, wfe, matriz (null in the quick mode), spp, mc_ops (null when the
// trade test has no mark), mc_precios.
Json bloque_pro(const Json& resultado, bool rapido, const std::string& hora);

// Runs the tests on strategy `ident` of the bank folder `banco`, printing the
// report on `salida`, and stores the block there under "pro", or
// "pro_rapida" in the quick mode; a failed store is reported in the last line
// and the run still succeeds. Returns the result map: optimizador,
// walk_forward, matriz_wf (full mode), spp, mc_ops, mc_precios, veredicto; or
// nothing, storing nothing, when the unchanged strategy could not be
// evaluated. EstrategiaNoEncontrada and the tests' errors reach the caller.
std::optional<Json> main(const std::string& ident, const generador::RutasBanco& banco, bool rapido,
                         std::ostream& salida);

// The task "robustez": args are the strategy id and, to run the quick mode,
// "rapido" after it. Lowers the process priority and runs main() on standard
// output. Exit status 0, 1 when the strategy is not found or could not be
// evaluated, 2 without an id.
int tarea(const std::vector<std::string>& args);

}  // namespace robustez
