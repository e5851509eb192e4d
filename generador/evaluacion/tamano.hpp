// How a strategy sizes its trades, and the one place of the sizing defaults.
#pragma once

#include <cstdint>

#include "comun/comun.hpp"
#include "motor/motor.hpp"

namespace generador {

using comun::Json;

// A bank record and the generator's configuration hold the sizing as
// "tamano" ("riesgo": each trade risks "riesgo_pct" % of the capital down to
// its stop; anything else, "capital": each trade takes its whole slot) and
// "riesgo_pct". The flat strategy map the lab backtests holds "tamano" and
// "riesgo", the same share as a fraction; the lab reads it once per run.
struct Tamano {
  // As stored: values are kept as they are, so a record written back keeps
  // its bytes (a "riesgo_pct" of 2 stays 2, not 2.0).
  Json modo = "capital";  // "tamano"
  Json riesgo_pct = 1.0;  // "riesgo_pct"

  // Read from a flat strategy map only (de_estrategia).
  bool riesgo = false;  // "tamano" is "riesgo"; otherwise every trade takes its whole slot
  double stop = 0, parte = 0, tope = 1;

  // "tamano" and "riesgo_pct" of a bank record or configuration, each its
  // default when absent. Anything but a map gives the defaults.
  static Tamano leer(const Json& d);
  // {"tamano", "riesgo_pct"} in that order.
  Json json() const;
  // The risk share as a fraction (riesgo_pct / 100): float() of the stored
  // value (numbers, booleans, number text; TypeError or ValueError for
  // anything else), and ValueError when it is not finite and above 0.
  double fraccion_riesgo() const;

  // What risk-based sizing reads of the flat strategy map `c`. KeyError for a
  // risk-sized map without "stop" or "riesgo".
  static Tamano de_estrategia(const Json& c);
  // The stop distance `stop` ATRs of the signal bar i as a fraction of the
  // entry price (the next open, or the bar's own open at the last bar).
  static double distancia(const motor::Datos& D, std::int64_t i, double stop);
  // The share of its slot that a trade signalled at bar i takes.
  double fraccion(const motor::Datos& D, std::int64_t i) const;
};

}  // namespace generador
