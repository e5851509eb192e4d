// The background filling of missing equity curves.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "comun/comun.hpp"

namespace generador {

using comun::Json;

// The lab lock: lab runs of the server's threads (and their caches on market
// data) happen only while it is held.
std::mutex& CERROJO();

// The curve of a bank entry: prepares the entry's lab, backtests it from the
// start of the history to the start of the reserve and samples the curve.
// Any error skips the entry.
using CurvaDe = std::function<Json(const Json& entrada)>;

// Gives every bank strategy without a curve one, one at a time: `curva_de`
// runs under CERROJO(), then, under CERROJO_R and the bank lock, the bank file
// as stored is re-read and the curve written only when the strategy is still
// there without a curve. Errors of that write reach the caller (a thread that
// runs this must catch them).
void rellenar_curvas(const CurvaDe& curva_de);

// The curve filler over curva_banco (the server runs it on a thread at start).
void rellenar_curvas();

}  // namespace generador
