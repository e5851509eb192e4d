// Looking at one strategy beyond its search: the full detail of its trades
// up to its reserve stretch, the export of its rules to the "exportadas"
// folder, and the steps that follow an approved exam.
#pragma once

#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "comun/comun.hpp"
#include "motor/lab.hpp"

namespace generador {

// The export folder: "exportadas" inside the user data folder.
std::filesystem::path EXPORTADAS();

// The bank entry `ident` with one more key "detalle": its trades over
// [start, reserve start), months, drawdown curve, Monte Carlo, windows,
// variants, reading in R, statistics and stress test. Null when the bank has
// no entry with that id (archives are not searched). Holds CERROJO() while it
// computes; every failure passes to the caller. Writes nothing.
comun::Json detalle(const std::string& ident);

// Pieces of the detail over the trades `o` (net contributions `r`).
// One row per trade: "entrada", "salida" (UTC "%Y-%m-%d %H:%M"), "lado",
// "r" (% to 3 decimals) and "ciegas" (signal at or after `corte`).
comun::Json _filas(std::span<const motor::Operacion> o, std::int64_t corte);
// "meses": compound return in % per UTC month of exit, ascending.
comun::Json _meses(std::span<const motor::Operacion> o);
// "caida": drawdowns in % at up to 160 evenly spread trades, first and last
// included; the start is no peak.
comun::Json _caida(std::span<const double> r);
// "ventanas": six consecutive blocks of trades (the first n % 6 one longer),
// empty ones left out.
comun::Json _ventanas(std::span<const motor::Operacion> o);
// "montecarlo": percentiles 5, 50, 95 of the worst drawdown over 8000 random
// orders and of the annual return with each trade skipped with probability 0.1.
comun::Json _montecarlo(std::span<const double> r, double anos, comun::Azar& g);

// Writes "<id>.json" and "<id>.txt" into EXPORTADAS() from the bank record of
// `ident`, or from its archive line when the bank no longer holds it. Returns
// {"ok": true, "texto": sheet, "ruta": path of the .json}, or null when no
// record has the id (nothing is written then). An id that is not "G" followed
// by digits is never a file name: it gives null too.
comun::Json exportar(const std::string& ident);

// After an approved exam: export, detail with its stress test, and the
// "estres" block stored in the results file (its error form when a step
// fails). Prints one line to standard output.
void postexamen(const std::string& ident);

// The "estres" block built from the export reply's path (or null) and the
// detail block `d` (the value of "detalle"); `hora` is "%d/%m/%Y %H:%M".
comun::Json bloque_estres(const std::string& hora, const comun::Json& ruta, const comun::Json& d);

}  // namespace generador
