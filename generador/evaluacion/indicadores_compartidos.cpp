// Indicator arrays kept per data object for every rule that reads them.
#include "generador/evaluacion/indicadores_compartidos.hpp"

#include "motor/ta.hpp"

namespace motor {
// Bytes of the bands kept in the indicator memory.
inline std::size_t peso(const Indicadores::Bandas& b) { return 3 * sizeof(double) * b.media.size(); }
}  // namespace motor

namespace generador::compartidos {

namespace {

namespace ta = motor::ta;

std::int64_t ventana(double n) { return comun::py_int(comun::Json(n)); }

// The engine's families asking this memory for their arrays.
class DelLab final : public motor::Indicadores {
 public:
  SerieP ema(const motor::Datos& D, int n) const override { return compartidos::ema(D, n); }
  SerieP rsi(const motor::Datos& D, int n) const override {
    return serie(D, con("rsi", n), [&] { return ta::RSI(D.c, n); });
  }
  SerieP roc(const motor::Datos& D, int n) const override {
    return serie(D, con("roc", n), [&] { return ta::ROC(D.c, n); });
  }
  std::shared_ptr<const Bandas> bandas(const motor::Datos& D, int n, double k) const override {
    return LabGen::m<Bandas>(D, "ind bandas " + std::to_string(n) + " " + comun::py_repr(k),
                             [&] { return *motor::Indicadores::bandas(D, n, k); });
  }
  SerieP maximos(const motor::Datos& D, std::int64_t n) const override {
    return serie(D, "maximo " + std::to_string(n), [&] { return motor::maximo_movil(D.h, n); });
  }
  SerieP minimos(const motor::Datos& D, std::int64_t n) const override {
    return serie(D, "minimo " + std::to_string(n), [&] { return motor::minimo_movil(D.l, n); });
  }
  std::shared_ptr<const std::vector<int>> envolvente(const motor::Datos& D) const override {
    return LabGen::m<std::vector<int>>(D, "senal vela CDLENGULFING", [&] { return ta::CDLENGULFING(D.o, D.h, D.l, D.c); });
  }
};

}  // namespace

std::string con(const char* nombre, int n) { return std::string(nombre) + " " + std::to_string(n); }

SerieP ema(const motor::Datos& D, int n) {
  return serie(D, con("ema", n), [&] { return ta::EMA(D.c, n); });
}

SerieP maximos(const motor::Datos& D, double n) { return del_motor().maximos(D, ventana(n)); }
SerieP minimos(const motor::Datos& D, double n) { return del_motor().minimos(D, ventana(n)); }

const motor::Indicadores& del_motor() {
  static const DelLab fuente;
  return fuente;
}

}  // namespace generador::compartidos
