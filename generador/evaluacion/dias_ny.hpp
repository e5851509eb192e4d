// The New York calendar of the bars and pending entry orders.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "comun/comun.hpp"
#include "motor/motor.hpp"

namespace generador {

using comun::Json;

// New York calendar of one market's bars. Both arrays are computed once per
// data object and kept with it; they are never changed afterwards.
using Enteros = std::shared_ptr<const std::vector<std::int64_t>>;

// Per bar, the UTC instant (ns) of the New York midnight that starts its New
// York calendar day: equal values mean one New York day.
Enteros dias_ny(const motor::Datos& D);
// Per bar, the index of the last bar of its New York day.
Enteros fin_sesion(const motor::Datos& D);
// The same values as a bare pointer, for the trade loop that asks on every
// trade: once they are made, no lock and no reference count. Valid while D
// lives (the array is never replaced).
const std::int64_t* fines_de_sesion(const motor::Datos& D);

// ---------------------------------------------------------------------------
// Pending entry orders.

// An order placed at the close of the signal bar, `k` ATRs from that close,
// valid for the `vence` bars after it.
struct Entrada {
  enum class Tipo : std::uint8_t { stop, limite };
  Tipo tipo = Tipo::stop;
  double k = 0;
  std::int64_t vence = 0;

  // Reads "tipo", "k" and "vence" (whole bars, the fraction dropped) of entry
  // settings that entrada_de() accepted. KeyError for a missing key.
  static Entrada leer(const Json& en);
};

// The pending-order settings of a strategy map (searched in its genome "gen"
// when that is set) or of a genome itself: the very map under "entrada" when
// its "tipo" is "stop" or "limite"; none (an entry at the next open) otherwise.
const Json* entrada_de(const Json& c);

// Where a pending order fills.
struct Llenado {
  std::int64_t vela;
  double precio;
  bool operator==(const Llenado&) const = default;
};

// The fill of an order placed at the close of bar `i` on side `lado` (> 0
// buy): the first bar i+1 .. i+vence (cut at the last bar) that reaches the
// level, at the level or at that bar's open when it opens beyond it. None when
// the signal bar's ATR is not above 0 or the order expires.
std::optional<Llenado> ejecutar_entrada(const motor::Datos& D, std::int64_t i, int lado, const Entrada& en);
std::optional<Llenado> ejecutar_entrada(const motor::Datos& D, std::int64_t i, int lado, const Json& en);

}  // namespace generador
