// The stress test of a bank strategy, with its verdict "Pasar a demo",
// "Volver al paso 2" or "Descartar".
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "comun/comun.hpp"
#include "generador/genoma/catalogo.hpp"
#include "motor/lab.hpp"

namespace generador {

using comun::Json;

// The module's random source, made once without a seed and shared by every
// caller in the process. Not locked: its users hold the lab lock.
comun::Azar& ALEA();

// ---------------------------------------------------------------------------
// Stress test.

// Measures of a list of net contributions: "ops", "neto", "pf", "caida". The
// curve starts at the first trade. Without trades: 0, -100.0, 0.0, -100.0.
Json medida_de(std::span<const double> x);

// The stress test of bank strategy `b` (engine map `c`, members `mb`) over
// [ta, tr), blind from `corte`; `r` and `Rs` its trades' net contributions
// and R multiples over that span (at least one trade). Runs the blind,
// sensitivity, cost, best-trades and random-history tests and returns the
// map "base", "eleccion", "fuera", "sensibilidad", "costes", "sin_mejores",
// "racha", "veredicto", "fallos". Catches nothing; the random histories draw
// from ALEA().
Json estres(motor::Lab& lab, const Json& b, const Json& c, const std::vector<motor::Clave>& mb, std::int64_t ta,
            std::int64_t corte, std::int64_t tr, std::span<const double> r, std::span<const double> Rs);

}  // namespace generador
