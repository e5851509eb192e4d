// What the funding routes and the live challenges use of the generator's lab,
// and the clock they read; tests replace them with fakes.
#pragma once

#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

#include "comun/comun.hpp"

// Declared only: the HTTP side includes this header, and the engine's headers
// do not mix with the system macros its HTTP library brings in.
namespace motor {
struct Operacion;
}

namespace servidor {

using comun::Json;

// The trades of a strategy before its reserve, and its history's cuts.
struct OpsEstrategia {
  std::vector<motor::Operacion> ops;
  std::int64_t desde = 0;  // start of the history
  std::int64_t corte = 0;  // start of the blind stretch
  std::int64_t hasta = 0;  // end of the blind stretch (start of the reserve)
};

// Trades of a live challenge up to the last candle, and that candle's time.
struct OpsDirecto {
  std::vector<motor::Operacion> ops;
  std::int64_t fin = 0;
};

struct ServiciosFondeo {
  // The trades of a strategy record (a bank entry, an archive line) from the
  // start of its history up to the start of its reserve, with its cuts.
  std::function<OpsEstrategia(const Json& registro)> hasta_reserva;
  // The trades of a strategy record whose signal bar lies from `inicio` up to
  // its market's last candle, that candle included.
  std::function<OpsDirecto(const Json& registro, std::int64_t inicio)> directo;
  // Now, in UNIX seconds.
  std::function<double()> ahora;
};

ServiciosFondeo servicios_fondeo_real();

}  // namespace servidor
