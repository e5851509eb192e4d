// The buy-and-hold measure of a strategy's markets.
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

// Buy and hold.

// Annual return and deepest fall (both %, the fall 0 or negative) of holding
// each stock, index and fund member of `mb` in the timeframe c["tf"] over
// [ta, tb), averaged over the members with at least 52 bars there; (0.0,
// -1.0) when none is measured. Errors of the lab reach the caller.
std::pair<double, double> bh_caida(motor::Lab& lab, const Json& c, const std::vector<motor::Clave>& mb,
                                   std::int64_t ta, std::int64_t tb);

}  // namespace generador
