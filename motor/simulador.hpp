// Signals of the engine's own families, the trade simulator and the measures
// of a trade list. Included by the face motor/motor.hpp.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "comun/comun.hpp"
#include "motor/datos.hpp"

namespace motor {

// One byte per bar, non-zero where the condition holds at the bar's close.
using Mascara = std::vector<std::uint8_t>;
using VistaMascara = std::span<const std::uint8_t>;

// ---------------------------------------------------------------------------
// Signals.

struct Senales {
  Mascara compra, venta;
  // Masks kept elsewhere (a lab's own cache) that stand for compra and venta
  // when set: a lab hands out the masks it keeps without copying them.
  std::shared_ptr<const Mascara> compra_fuera, venta_fuera;

  VistaMascara de_compra() const { return compra_fuera ? VistaMascara(*compra_fuera) : VistaMascara(compra); }
  VistaMascara de_venta() const { return venta_fuera ? VistaMascara(*venta_fuera) : VistaMascara(venta); }
};

// Buy and sell masks of family `fam` with parameters `p` (a JSON list read by
// position) on the bars of `D`. A name that is none of "rsi", "boll",
// "donchian", "ema", "momento", "keltner" and "interior" gives the engulfing
// pattern. Too few parameters throw IndexError, a period that is not an
// integer TypeError, and a period TA-Lib refuses the indicator's error.
Senales senales(const Datos& D, std::string_view fam, const comun::Json& p);

// Highest (lowest) of the w values of x ending at each index, that index
// included; NaN where fewer than w values exist or one of them is NaN, and
// everywhere when w is 0. ValueError for a negative w.
std::vector<double> maximo_movil(std::span<const double> x, std::int64_t w);
std::vector<double> minimo_movil(std::span<const double> x, std::int64_t w);

// ---------------------------------------------------------------------------
// Trade simulator.

// Settings of an installed trade function beyond the engine's rules, read from
// the same strategy map by the reader installed with it (instalar_extension).
// Never changed once read, so one value serves every thread that runs the rules.
struct ExtensionReglas {
  ExtensionReglas() = default;
  ExtensionReglas(const ExtensionReglas&) = default;
  ExtensionReglas& operator=(const ExtensionReglas&) = default;
  virtual ~ExtensionReglas() = default;
};

// The keys of a strategy map that the simulator reads, read once per run so
// that the trade loop does no look-ups. Cheap to copy: the extension is shared.
struct Reglas {
  enum class Modo : std::uint8_t { fija, arrastre, contraria };

  double stop = 0;           // "stop": stop distance in ATRs of the signal bar
  std::int64_t barras = 0;   // "barras": most bars after the entry bar
  Modo modo = Modo::fija;    // "salida": "arrastre", "contraria", anything else fixed
  double tp = 0;             // "tp": target in stop distances (fixed mode only)
  double lado = 0;           // "lado": 1 longs only, -1 shorts only, 0 both
  bool filtro = false;       // "filtro" truthy: only with the trend of the EMA 200
  // What the installed reader took from the map for the installed versions;
  // none for rules written by hand or when the map asks for nothing beyond these.
  std::shared_ptr<const ExtensionReglas> extension;

  // The extension as type T, or null when there is none or it is of another type.
  template <class T>
  const T* extension_de() const {
    return dynamic_cast<const T*>(extension.get());
  }

  // Reads "stop", "barras", "salida", "tp" (fixed mode only) and, when
  // `con_lados`, "lado" and "filtro", then the extension through the installed
  // reader. KeyError for a missing key, TypeError for a value of the wrong kind,
  // ValueError for a negative "barras"; the reader's own errors pass through.
  static Reglas leer(const comun::Json& c, bool con_lados = true);
};

// How one trade ends: gross return as a fraction of the entry price (signed by
// the side, before costs) and the exit bar.
struct Cierre {
  double bruto;
  std::int64_t salida;
};

// One trade of one market: signal bar, side (+1 long, -1 short), gross return
// and exit bar. The trade enters at the open of the bar after the signal bar.
struct OperacionMercado {
  std::int64_t vela;
  int lado;
  double bruto;
  std::int64_t salida;
  bool operator==(const OperacionMercado&) const = default;
};

using FnOperar = std::optional<Cierre> (*)(const Datos& D, std::int64_t i, int lado, const Reglas& c,
                                           VistaMascara opuesta);
using FnSimular = std::vector<OperacionMercado> (*)(const Datos& D, VistaMascara compra, VistaMascara venta,
                                                    const Reglas& c, std::int64_t ini, std::int64_t fin);
using FnExtension = std::shared_ptr<const ExtensionReglas> (*)(const comun::Json& c);

// The engine's own versions. _operar plays out the trade of a signal at the
// close of bar `i` on side `lado` (> 0 long, else short), entering at the next
// open; none when there is no next bar or the stop distance is not above 0.
// `opuesta` is the mask of the other side (read in "contraria" mode only).
std::optional<Cierre> _operar(const Datos& D, std::int64_t i, int lado, const Reglas& c, VistaMascara opuesta);
// _simular walks the signals of bars ini..fin-1, one position at a time, and
// keeps the trades that end before `fin`; it plays each through operar().
// ValueError unless 0 <= ini and fin <= n.
std::vector<OperacionMercado> _simular(const Datos& D, VistaMascara compra, VistaMascara venta, const Reglas& c,
                                       std::int64_t ini, std::int64_t fin);

namespace detalle {
inline std::atomic<FnOperar> operar_fn{&_operar};
inline std::atomic<FnSimular> simular_fn{&_simular};
inline std::atomic<FnExtension> extension_fn{nullptr};
}  // namespace detalle

// The process-wide entry points: each call runs the version installed at that
// moment (the engine's own until another is installed).
inline std::optional<Cierre> operar(const Datos& D, std::int64_t i, int lado, const Reglas& c,
                                    VistaMascara opuesta) {
  return detalle::operar_fn.load(std::memory_order_acquire)(D, i, lado, c, opuesta);
}
inline std::vector<OperacionMercado> simular(const Datos& D, VistaMascara compra, VistaMascara venta,
                                             const Reglas& c, std::int64_t ini, std::int64_t fin) {
  return detalle::simular_fn.load(std::memory_order_acquire)(D, compra, venta, c, ini, fin);
}
// The same with the strategy map itself, read once per call.
std::optional<Cierre> operar(const Datos& D, std::int64_t i, int lado, const comun::Json& c, VistaMascara opuesta);
std::vector<OperacionMercado> simular(const Datos& D, VistaMascara compra, VistaMascara venta, const comun::Json& c,
                                      std::int64_t ini, std::int64_t fin);

// Install a version for the whole process (null: the engine's own again) and
// return the one it replaces. Meant for start-up, before backtests run.
FnOperar instalar_operar(FnOperar f);
FnSimular instalar_simular(FnSimular f);
// The reader of the extension for Reglas::leer (null: none, the engine's own);
// returns the one it replaces. Meant for start-up, with the versions above.
FnExtension instalar_extension(FnExtension f);

// Installs a version for the life of the object and then puts the previous one
// back (for tests).
class Sustituto {
 public:
  explicit Sustituto(FnOperar f) : operar_(true), op_(instalar_operar(f)) {}
  explicit Sustituto(FnSimular f) : operar_(false), sim_(instalar_simular(f)) {}
  ~Sustituto() {
    if (operar_)
      instalar_operar(op_);
    else
      instalar_simular(sim_);
  }
  Sustituto(const Sustituto&) = delete;
  Sustituto& operator=(const Sustituto&) = delete;

 private:
  bool operar_;
  FnOperar op_ = nullptr;
  FnSimular sim_ = nullptr;
};

// ---------------------------------------------------------------------------
// Measures of a trade list.

// The standard measures of the net results `r` (fractions of capital, in the
// order they compound) over `anos` years: {"ops", "anual", "pf", "caida",
// "total", "anos"}; an empty list gives {"ops": 0, "anual": -100, "pf": 0,
// "caida": -100}. Results below -0.99 count as -0.99.
comun::Json medir(std::span<const double> r, double anos);

}  // namespace motor
