// The lab of genome strategies.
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
#include "generador/evaluacion/anexo.hpp"
#include "generador/evaluacion/despacho.hpp"
#include "generador/evaluacion/indicadores.hpp"
#include "generador/evaluacion/tamano.hpp"

namespace generador {

using comun::Json;

// The lab of genome strategies.

using MascaraPtr = std::shared_ptr<const motor::Mascara>;

// The throttle step LabGen::correr and LabGen::azar take when they start and
// when they end normally; none until the CPU share limiter installs its step
// (instalar_limitador, once per process). Returns nothing: installed for good.
using PasoFreno = void (*)();
void instalar_freno(PasoFreno paso);

// The rule of a key, or null when it has none. A table that repeats a key or
// holds one outside the catalogue is a logic_error on first use.
ReglaSenal regla_senal(std::string_view fam);
ReglaFiltro regla_filtro(std::string_view t);

// The engine's lab with the entry signals of a strategy's genome (its "gen")
// from the signal and filter catalogues, and risk-based sizing. A map without
// "gen" is an engine strategy and gets the engine's own masks. Not safe for
// use by two threads at once.
class LabGen : public motor::Lab {
 public:
  // The lab over the markets of class `clase` (every class when none).
  explicit LabGen(std::optional<std::string> clase);
  LabGen(motor::Mercados mercados, std::shared_ptr<const motor::Minutos> minutos);

  // Kept for the indicator code; nothing stores into them yet. Code that
  // resets the lab's caches empties them with `cache` and `memo`.
  std::map<std::string, std::shared_ptr<const void>> ind, memo_ind;

  // The value kept on D under `clave_`, computed by `fn` (returning a T) the
  // first time and again after the bounded memory of D has dropped it (see
  // MemoriaAcotada). One key always holds one type; T has a `peso`.
  template <class T, class Fn>
  static std::shared_ptr<const T> m(const motor::Datos& D, const std::string& clave_, Fn&& fn);

  // Indicators many genomes share, computed once per D (and parameters) and
  // kept on it: the Supertrend direction with an ATR of `n` bars and bands
  // `mult` ATRs wide; the Ichimoku lines; the previous New York day's high, low
  // and close at every bar; the VWAP of the New York day so far (NaN until the
  // day has volume). Errors of the computation are not kept.
  static std::shared_ptr<const Direccion> supertrend(const motor::Datos& D, int n, double mult);
  static std::shared_ptr<const Ichimoku> ichimoku(const motor::Datos& D);
  static std::shared_ptr<const Diario> diario(const motor::Datos& D);
  static std::shared_ptr<const Serie> vwap(const motor::Datos& D);

  // The entry mask of signal `fam` with parameters `p` on side `lado` (> 0
  // buys): the rule of the key in the signal dispatch, kept on D in its
  // bounded memory. ValueError "señal desconocida <fam>" for a key without a
  // rule.
  virtual motor::Mascara senal(const motor::Datos& D, const Json& fam, const Json& p, int lado);
  // The mask of one genome filter on the bars of D: the rule of its "t"; a
  // "t" outside the catalogue is read as the session-hour window "hora". Kept
  // on D in its bounded memory.
  virtual motor::Mascara filtro(const motor::Datos& D, const Json& f);
  // The mask of a filter evaluated on the higher timeframe of its "tf",
  // mapped back to the bars of D.
  virtual MascaraPtr filtro_sup(const motor::Datos& D, const Json& f);

  // The entry mask of genome `x` on side `lado` for market `k`: its signal
  // ANDed with its filters. Kept on D per (market, duplicate key, side); the
  // cache starts again once it holds more than 300 masks.
  MascaraPtr mascaras(const motor::Clave& k, const motor::Datos& D, const Json& x, int lado);

  // Share of its slot that a trade signalled at bar i takes: 1 unless
  // "tamano" is "riesgo"; then the "riesgo" share over the stop distance as a
  // fraction of the next open, capped by the strategy's leverage (0 when that
  // distance is not above 0).
  double fraccion(const motor::Datos& D, std::int64_t i, const Json& c);
  // Round-trip cost of a position of `f` of a slot, as a fraction of the slot
  // capital CAP / M, times `mult`.
  double coste_f(const motor::Clave& k, double f, std::int64_t M, double mult);

  // Buy and sell masks: the genome's signal on the strategy's side and, with
  // "salida" "contraria", the other side's as the opposite signal. The masks
  // kept on D are handed out without a copy (Senales::compra_fuera, venta_fuera).
  motor::SenalesPtr sen(const motor::Clave& k, const Json& c, const motor::Datos& D) override;
  // With a "cartera" list: the markets of ms of the strategy's class whose
  // symbol is listed and that have data in its timeframe.
  std::vector<motor::Clave> miembros(const Json& c) override;
  // The engine's run; with "tamano" "riesgo" each accepted trade's net
  // contribution is priced again with its risk-based fraction.
  std::vector<motor::Operacion> correr(const Json& c, const std::vector<motor::Clave>& mb, std::int64_t ta,
                                       std::int64_t tb, double mult = 1.0, bool retraso = false) override;
  // The test against chance (azar, with a fresh source, comes here): with
  // "tamano" "riesgo" each replayed trade is sized and costed as correr
  // sizes it; otherwise the engine's test. The replays run under the
  // strategy's execution settings read once.
  double azar_con(comun::Azar& g, const Json& c, const std::vector<motor::Clave>& mb,
                  const std::vector<motor::Operacion>& ops, std::int64_t ta, std::int64_t tb, double liston,
                  std::int64_t n = 2000) override;
  // The engine's test against chance with a fresh source; overridden only so
  // that a CPU-limited process throttles around it as around correr.
  double azar(const Json& c, const std::vector<motor::Clave>& mb, const std::vector<motor::Operacion>& ops,
              std::int64_t ta, std::int64_t tb, double liston, std::int64_t n = 2000) override;
  // The result of trade `o` of strategy `c` in R: its net contribution times
  // the slot count `M` over the share of the slot it risked down to its stop;
  // 0.0 when that risk is not above 0.
  double r_mult(const Json& c, const motor::Operacion& o, std::int64_t M = 1);
};

template <class T, class Fn>
std::shared_ptr<const T> LabGen::m(const motor::Datos& D, const std::string& clave_, Fn&& fn) {
  AnexoDatos& a = anexo(D);
  MemoriaIndicadores& mem = memoria_indicadores();
  {
    std::lock_guard<std::mutex> l(mem.cerrojo);
    if (auto v = mem.valores.buscar(clave_, a.serie)) return std::static_pointer_cast<const T>(v);
  }
  // Computed without the lock: `fn` may ask for other values of D.
  auto v = std::make_shared<const T>(fn());
  const std::size_t bytes = peso(*v);
  std::size_t tope;
  {
    std::lock_guard<std::mutex> l(a.cerrojo);
    if (a.tope == 0) a.tope = tope_memoria(D.n);
    tope = a.tope;
  }
  // Freed after the lock is released.
  std::vector<MemoriaAcotada::Valor> fuera;
  std::lock_guard<std::mutex> l(mem.cerrojo);
  return std::static_pointer_cast<const T>(mem.valores.poner(clave_, std::move(v), bytes, tope, a.serie, &fuera));
}

}  // namespace generador
