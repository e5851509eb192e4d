// The execution model the generator installs in the engine: pending entry
// orders, breakeven, close at the end of the New York day.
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
#include "generador/evaluacion/dias_ny.hpp"

namespace generador {

using comun::Json;

// Execution model: the engine's trade and sequence functions with a pending
// entry order, a breakeven stop and the close at the end of the New York day.

// The execution settings of a strategy map beyond the engine's rules, read
// once per run by motor::Reglas::leer (the reader instalar() puts in the
// engine) and carried in the rules' extension; none when the map asks for
// nothing beyond the engine's own execution.
struct Ejecucion : motor::ExtensionReglas {
  bool con_be = false;   // "be" set
  double be = 0;         // breakeven trigger in stop distances
  bool sesion = false;   // "sesion" set: out by the end of the New York day
  std::optional<Entrada> entrada;  // pending order; none: entry at the next open
  bool objetivo = true;  // "salida" is "fija": the trade has a target
  // The session ends of one market, looked up once by the sequence function
  // for the trades of its run (on its own copy of the rules); none otherwise.
  const motor::Datos* datos = nullptr;
  const std::int64_t* fines = nullptr;

  // Nothing beyond the engine's own execution.
  bool propia_del_motor() const { return !con_be && !sesion && !entrada; }
  // KeyError for a missing "k", "vence" or "tipo" of set entry settings.
  static Ejecucion leer(const Json& c);
  // The extension of rules read from `c`: null when propia_del_motor().
  static std::shared_ptr<const motor::ExtensionReglas> extension(const Json& c);
};

// The engine's rules of map `c` (motor::Reglas::leer) with this model's
// extension, whichever reader is installed: for calling operar2 and simular2
// directly.
motor::Reglas leer_reglas(const Json& c, bool con_lados = true);

// The trade function: as the engine's, plus the pending entry, the breakeven
// and the session close; without any of them the engine's own result.
std::optional<motor::Cierre> operar2(const motor::Datos& D, std::int64_t i, int lado, const motor::Reglas& R,
                                     motor::VistaMascara opuesta);
// The sequence function: as the engine's, except that with a pending entry an
// order that does not lead to a trade blocks the signals of its validity.
std::vector<motor::OperacionMercado> simular2(const motor::Datos& D, motor::VistaMascara compra,
                                              motor::VistaMascara venta, const motor::Reglas& R,
                                              std::int64_t ini, std::int64_t fin);

// The engine's functions that were installed before the generator's.
std::optional<motor::Cierre> _operar(const motor::Datos& D, std::int64_t i, int lado, const motor::Reglas& R,
                                     motor::VistaMascara opuesta);
std::vector<motor::OperacionMercado> _simular(const motor::Datos& D, motor::VistaMascara compra,
                                              motor::VistaMascara venta, const motor::Reglas& R,
                                              std::int64_t ini, std::int64_t fin);

// Installs operar2 and simular2 as the engine's trade and sequence functions
// and Ejecucion::extension as its reader of the rules' extension, for the rest
// of the process, keeping the functions they replace. Every process that uses
// the generator calls it at start, before any thread runs a backtest; later
// calls do nothing.
void instalar();

}  // namespace generador
