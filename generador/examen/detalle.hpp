// The full detail of a strategy's trades up to its reserve stretch.
#pragma once

#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "comun/comun.hpp"
#include "motor/lab.hpp"

namespace generador {

// The trade rows a detail carries unless asked for another number: the last
// ones. The strategy detail of the interface asks for every trade.
inline constexpr std::size_t FILAS_DETALLE = 400;
inline constexpr std::size_t TODAS_LAS_FILAS = static_cast<std::size_t>(-1);

// The bank entry `ident` with one more key "detalle": its trades over
// [start, reserve start) (the last `tope` rows, each with its entry and exit
// price to the decimals of its market, and "digitos": those decimals by
// symbol), months, drawdown curve, Monte Carlo, windows, variants, reading in
// R, statistics and stress test. Null when the bank has no entry with that id
// (archives are not searched). Holds CERROJO() while it computes; every
// failure passes to the caller. Writes nothing.
comun::Json detalle(const std::string& ident, std::size_t tope = FILAS_DETALLE);

// The same detail for a stored record `e` (a bank entry or an archive line).
comun::Json detalle_de(const comun::Json& e, std::size_t tope = FILAS_DETALLE);

}  // namespace generador
