// The full detail of a strategy's trades up to its reserve stretch.
#pragma once

#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "comun/comun.hpp"
#include "motor/lab.hpp"

namespace generador {

// The bank entry `ident` with one more key "detalle": its trades over
// [start, reserve start), months, drawdown curve, Monte Carlo, windows,
// variants, reading in R, statistics and stress test. Null when the bank has
// no entry with that id (archives are not searched). Holds CERROJO() while it
// computes; every failure passes to the caller. Writes nothing.
comun::Json detalle(const std::string& ident);

// The same detail for a stored record `e` (a bank entry or an archive line).
comun::Json detalle_de(const comun::Json& e);

}  // namespace generador
