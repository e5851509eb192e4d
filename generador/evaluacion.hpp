// Genome evaluation: the flat strategy map of the lab, the leverage caps, the
// New York calendar of the bars, pending entry orders and the execution model
// (pending entries, breakeven, close at the end of the New York day) that the
// generator installs in the engine.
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
#include "generador/anexo.hpp"
#include "generador/indicadores.hpp"
#include "motor/motor.hpp"

namespace generador {

using comun::Json;

// ---------------------------------------------------------------------------
// Strategy map and leverage.

// Largest leverage by asset class, and symbols whose leverage overrides their class.
inline constexpr motor::TablaFija<int, 6> APALANCAMIENTO{{{{"forex", 30},
                                                          {"materia", 10},
                                                          {"indice", 20},
                                                          {"accion", 5},
                                                          {"etf", 5},
                                                          {"cripto", 2}}}};
inline constexpr motor::TablaFija<int, 1> APALANCAMIENTO_SIMBOLO{{{{"XAUUSD", 20}}}};

// The flat strategy map the lab backtests: market, timeframe and side from
// `cfg`, exit fields from the genome `x` (kept under "gen"), sizing from `cfg`.
// KeyError for a missing required key; a "riesgo_pct" that is not a number
// throws, and so does one that is not finite and above 0 (ValueError).
Json dic(const Json& cfg, const Json& x);

// Largest leverage for the market of class `clase` and symbol `sim` (any
// value; "Y-" is ignored in the symbol); 1 for a class without a cap.
double apalancamiento(const Json& clase, const Json& sim);

// ---------------------------------------------------------------------------
// New York calendar of one market's bars. Both arrays are computed once per
// data object and kept with it; they are never changed afterwards.
using Enteros = std::shared_ptr<const std::vector<std::int64_t>>;

// Per bar, the UTC instant (ns) of the New York midnight that starts its New
// York calendar day: equal values mean one New York day.
Enteros dias_ny(const motor::Datos& D);
// Per bar, the index of the last bar of its New York day.
Enteros fin_sesion(const motor::Datos& D);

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

// ---------------------------------------------------------------------------
// Execution model: the engine's trade and sequence functions with a pending
// entry order, a breakeven stop and the close at the end of the New York day.

// The execution settings of a strategy map beyond the engine's rules, read
// once per run.
struct Ejecucion {
  bool con_be = false;   // "be" set
  double be = 0;         // breakeven trigger in stop distances
  bool sesion = false;   // "sesion" set: out by the end of the New York day
  std::optional<Entrada> entrada;  // pending order; none: entry at the next open
  bool objetivo = true;  // "salida" is "fija": the trade has a target

  // Nothing beyond the engine's own execution.
  bool propia_del_motor() const { return !con_be && !sesion && !entrada; }
  // KeyError for a missing "k", "vence" or "tipo" of set entry settings.
  static Ejecucion leer(const Json& c);
};

// While one is alive on a thread, the installed trade function takes the
// execution settings of the map `c` from it instead of reading them from the
// map on every trade (the sequence function and the test against chance make
// one around their loops). They nest.
class EjecucionEnCurso {
 public:
  EjecucionEnCurso(const Json& c, const Ejecucion& x);
  ~EjecucionEnCurso();
  EjecucionEnCurso(const EjecucionEnCurso&) = delete;
  EjecucionEnCurso& operator=(const EjecucionEnCurso&) = delete;

  const Json* const c;
  const Ejecucion x;
  // Session ends of the last market a trade ran on.
  const motor::Datos* datos_fs = nullptr;
  Enteros fs;

 private:
  EjecucionEnCurso* anterior_;
};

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

// ---------------------------------------------------------------------------
// The lab of genome strategies.

using MascaraPtr = std::shared_ptr<const motor::Mascara>;

// What risk-based sizing reads of a strategy map, read once per run.
struct Tamano {
  bool riesgo = false;  // "tamano" is "riesgo"; otherwise every trade takes its whole slot
  double stop = 0, parte = 0, tope = 1;

  // KeyError for a risk-sized map without "stop" or "riesgo".
  static Tamano leer(const Json& c);
  // The stop distance `stop` ATRs of the signal bar i as a fraction of the
  // entry price (the next open, or the bar's own open at the last bar).
  static double distancia(const motor::Datos& D, std::int64_t i, double stop);
  // The share of its slot that a trade signalled at bar i takes.
  double fraccion(const motor::Datos& D, std::int64_t i) const;
};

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
  // first time. One key always holds one type.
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
  // buys): the rule of the key in the signal dispatch. ValueError "señal
  // desconocida <fam>" for a key without a rule.
  virtual motor::Mascara senal(const motor::Datos& D, const Json& fam, const Json& p, int lado);
  // The mask of one genome filter on the bars of D: the rule of its "t"; a
  // "t" outside the catalogue is read as the session-hour window "hora".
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
  {
    std::lock_guard<std::mutex> l(a.cerrojo);
    if (auto it = a.mi.find(clave_); it != a.mi.end()) return std::static_pointer_cast<const T>(it->second);
  }
  // Computed without the lock: `fn` may ask for other values of D.
  auto v = std::make_shared<const T>(fn());
  std::lock_guard<std::mutex> l(a.cerrojo);
  return std::static_pointer_cast<const T>(a.mi.emplace(clave_, std::move(v)).first->second);
}

// Installs operar2 and simular2 as the engine's trade and sequence functions
// for the rest of the process, keeping the ones they replace. Every process
// that uses the generator calls it at start; later calls do nothing.
void instalar();

}  // namespace generador
