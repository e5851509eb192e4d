// Where the engine's signal families take their indicator arrays. The
// engine's own source computes each array when asked; a module above the
// engine may hand out arrays it keeps per data object instead (they must equal
// the computed ones bit for bit). A source is used by several threads at once.
#pragma once

#include <memory>
#include <string_view>
#include <vector>

#include "comun/comun.hpp"
#include "motor/datos.hpp"
#include "motor/simulador.hpp"

namespace motor {

class Indicadores {
 public:
  using SerieP = std::shared_ptr<const std::vector<double>>;
  // Upper, middle and lower Bollinger band.
  struct Bandas {
    std::vector<double> arriba, media, abajo;
  };

  virtual ~Indicadores() = default;

  // EMA, RSI and ROC of the closes over n bars.
  virtual SerieP ema(const Datos& D, int n) const;
  virtual SerieP rsi(const Datos& D, int n) const;
  virtual SerieP roc(const Datos& D, int n) const;
  // Bollinger bands of the closes over n bars, k deviations wide each side.
  virtual std::shared_ptr<const Bandas> bandas(const Datos& D, int n, double k) const;
  // Highest high and lowest low of the n bars ending at each bar
  // (maximo_movil, minimo_movil).
  virtual SerieP maximos(const Datos& D, std::int64_t n) const;
  virtual SerieP minimos(const Datos& D, std::int64_t n) const;
  // The engulfing pattern of the bars.
  virtual std::shared_ptr<const std::vector<int>> envolvente(const Datos& D) const;

  // The engine's own source.
  static const Indicadores& propios();
};

// Which masks of a family to compute.
enum class Lados { ambos, compra, venta };

// The masks of family `fam` as senales(D, fam, p) gives them, with the
// indicator arrays of `ind`; a side not asked for is left empty.
Senales senales(const Datos& D, std::string_view fam, const comun::Json& p, const Indicadores& ind,
                Lados lados = Lados::ambos);

}  // namespace motor
