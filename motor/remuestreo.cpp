// Combining finer candles into coarser ones.
#include <charconv>
#include <cmath>
#include <limits>

#include "motor/motor.hpp"

namespace motor {

namespace {

// Merges time-ordered candles into coarser ones, one output row per bucket. largo_regla turns a
// rule text into nanoseconds, the unit remuestrear takes as its step. remuestrear walks the rows
// once with a single running Cubo, writing it out when the bucket start changes and again after
// the last row. Rows must be in time order, because a bucket that came back later would be written
// twice.
constexpr std::int64_t MINUTO = 60'000'000'000;
constexpr std::int64_t DIA = 24 * 60 * MINUTO;
constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

// Per-bucket aggregates that skip missing values, as the candle columns have them.
struct Cubo {
  double open = NaN, high = NaN, low = NaN, close = NaN, volume = 0;

  void anadir(double o, double h, double l, double c) {
    if (std::isnan(open)) open = o;
    // The negated test is true while high is still NaN, so the first real value gets in; h > high
    // would never accept it.
    if (!std::isnan(h) && !(h <= high)) high = h;
    if (!std::isnan(l) && !(l >= low)) low = l;
    if (!std::isnan(c)) close = c;
  }
  bool completo() const { return !std::isnan(open) && !std::isnan(high) && !std::isnan(low) && !std::isnan(close); }
};

}  // namespace

std::int64_t largo_regla(std::string_view regla) {
  std::int64_t cuenta = 0;
  auto [fin, ec] = std::from_chars(regla.data(), regla.data() + regla.size(), cuenta);
  std::string_view unidad(fin, static_cast<size_t>(regla.data() + regla.size() - fin));
  // An unknown unit gives 0, which the check below rejects before it divides by largo. "15min"
  // gives 15 * 60'000'000'000.
  std::int64_t largo = unidad == "min" ? MINUTO : unidad == "h" ? 60 * MINUTO : unidad == "D" ? DIA : 0;
  if (ec != std::errc() || fin == regla.data() || cuenta <= 0 || largo == 0 ||
      cuenta > std::numeric_limits<std::int64_t>::max() / largo)
    throw comun::ValueError("Invalid frequency: " + std::string(regla));
  return cuenta * largo;
}

Tabla remuestrear(const Tabla& d, std::int64_t paso) {
  if (paso <= 0) throw comun::ValueError("resampling needs a positive bucket length");
  Tabla r;
  r.con_volumen = d.con_volumen;
  const size_t n = d.filas();
  if (n == 0) return r;
  // Buckets count from midnight UTC of the first row and do not restart daily: a 7 h step gives
  // 00:00, 07:00, 14:00, 21:00, then 04:00.
  const std::int64_t origen = comun::floor_div(d.t.front(), DIA) * DIA;

  Cubo cubo;
  std::int64_t inicio = 0;
  auto cerrar = [&] {
    // A bucket that lacks one of the four prices is dropped, and a gap in time adds no row.
    if (!cubo.completo()) return;
    r.t.push_back(inicio);
    r.open.push_back(cubo.open);
    r.high.push_back(cubo.high);
    r.low.push_back(cubo.low);
    r.close.push_back(cubo.close);
    if (r.con_volumen) r.volume.push_back(cubo.volume);
  };
  for (size_t i = 0; i < n; ++i) {
    const std::int64_t t = d.t[i];
    const std::int64_t este = origen + comun::floor_div(t - origen, paso) * paso;
    if (i == 0 || este != inicio) {
      if (i > 0) cerrar();
      cubo = Cubo{};
      inicio = este;
    }
    cubo.anadir(d.open[i], d.high[i], d.low[i], d.close[i]);
    if (d.con_volumen && !std::isnan(d.volume[i])) cubo.volume += d.volume[i];
  }
  cerrar();
  return r;
}

}  // namespace motor
