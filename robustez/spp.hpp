// The parameter permutation test: does the strategy also earn with its
// neighbours' parameters?
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "robustez/optimizador.hpp"

namespace robustez {

// The factors that move one parameter at a time, in this order.
inline constexpr std::array<double, 4> FACTORES_SPP{0.7, 0.85, 1.15, 1.3};

// Fewest trades a variant needs to count.
inline constexpr std::int64_t OPS_SPP = 10;

// The variants of genome `x`, at most `n`: every tunable parameter moved alone
// by each factor (moves refused are skipped), then mutations of the unchanged
// genome with 2 or 3 moves (the count drawn from the module generator) until
// `n` or until a mutation moves nothing.
std::vector<Json> variantes_spp(const Ganchos& g, const Json& x, int n);

// The verdict over the annual returns of the counted variants and the
// unchanged genome's measures `m0` (null when it could not be run): map ok,
// variantes, ganadoras, mediana, p5, original. An empty sample counts as the
// single value 0.0 in the statistics.
Json juicio_spp(const std::vector<double>& anuales, const Json& m0);

// The test over [ta, tr) with at most `n` variants: each is evaluated and
// counts when it has measures and at least OPS_SPP trades; then the unchanged
// genome is evaluated and juicio_spp() decides.
Json spp(const Ganchos& g, const Json& x, std::int64_t ta, std::int64_t tr, int n = 120);
Json spp(motor::Lab& lab, const Json& cfg, const Json& x, const std::vector<motor::Clave>& mb, std::int64_t ta,
         std::int64_t tr, int n = 120);

}  // namespace robustez
