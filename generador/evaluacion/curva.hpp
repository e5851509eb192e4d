// The sampled equity curve of a list of trades.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "comun/comun.hpp"
#include "motor/motor.hpp"

namespace generador {

using comun::Json;

// Equity curve.

// At most `n` points [UTC date "YYYY-MM-DD" of the exit, compound return in %
// to 2 decimals] of the equity curve of `ops`, net results compounded as they
// are: every trade when there are no more than `n`, else `n` trades evenly
// spread from the first to the last. ValueError for a negative `n`.
Json curva(std::span<const motor::Operacion> ops, std::int64_t n = 160);

}  // namespace generador
