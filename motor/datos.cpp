// The bar arrays of one market (Datos).
#include <cmath>

#include "motor/motor.hpp"
#include "motor/ta.hpp"

namespace motor {

namespace {

// Returns its argument so a constructor can check and use the table in one expression. The volume
// length counts only when the table has that column.
const TablaPtr& validada(const TablaPtr& d) {
  if (!d) throw comun::ValueError("Datos needs a candle table");
  const size_t n = d->t.size();
  for (const auto* col : {&d->open, &d->high, &d->low, &d->close})
    if (col->size() != n) throw comun::ValueError("Datos: a price column differs in length from the times");
  if (d->con_volumen && d->volume.size() != n)
    throw comun::ValueError("Datos: the volume column differs in length from the times");
  return d;
}

// The volume with NaN as 0 when the table's own column cannot serve as is.
std::vector<double> volumen_propio(const Tabla& d) {
  if (!d.con_volumen) return std::vector<double>(d.t.size(), 0.0);
  bool hay_nan = false;
  for (double x : d.volume) hay_nan = hay_nan || std::isnan(x);
  // Empty means the table's column serves unchanged and no copy is kept; volumen() reads it that
  // way.
  if (!hay_nan) return {};
  std::vector<double> v(d.volume);
  for (double& x : v)
    if (std::isnan(x)) x = 0.0;
  return v;
}

// With 3 bars and no NaN, propio has length 0, so the view is of the table; with a NaN it has
// length 3 and is viewed instead.
std::span<const double> volumen(const Tabla& d, const std::vector<double>& propio) {
  if (d.con_volumen && propio.size() != d.t.size()) return d.volume;
  return propio;
}

std::vector<double> con_largo(std::vector<double> x, size_t n, const char* nombre) {
  if (x.size() != n) throw comun::ValueError(std::string("Datos: ") + nombre + " differs in length from the bars");
  return x;
}

std::vector<double> atr_de(const TablaPtr& d) {
  const Tabla& x = *validada(d);
  return ta::ATR(x.high, x.low, x.close, 14);
}

std::vector<double> e200_de(const TablaPtr& d) { return ta::EMA(validada(d)->close, 200); }

}  // namespace

// d is copied, not moved, because the order in which arguments are evaluated is unspecified and
// both helpers still read it.
Datos::Datos(TablaPtr d) : Datos(d, atr_de(d), e200_de(d)) {}

// Members are built in the order the class declares them, so the vectors must stay declared before
// the spans that view them.
Datos::Datos(TablaPtr d, std::vector<double> atr_dado, std::vector<double> e200_dado)
    : tabla_(validada(d)),
      atr_(con_largo(std::move(atr_dado), tabla_->t.size(), "atr")),
      e200_(con_largo(std::move(e200_dado), tabla_->t.size(), "e200")),
      v_(volumen_propio(*tabla_)),
      o(tabla_->open),
      h(tabla_->high),
      l(tabla_->low),
      c(tabla_->close),
      n(static_cast<std::int64_t>(tabla_->t.size())),
      atr(atr_),
      e200(e200_),
      ts(tabla_->t),
      v(volumen(*tabla_, v_)) {}

}  // namespace motor
