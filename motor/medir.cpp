// Measures of a trade list: count, annual and total compound return, profit
// factor and largest drawdown.
#include <algorithm>
#include <cmath>

#include "motor/simulador.hpp"

namespace motor {

comun::Json medir(std::span<const double> r, double anos) {
  comun::Json m = comun::Json::object();
  if (r.empty()) {
    m["ops"] = 0;
    m["anual"] = -100;
    m["pf"] = 0;
    m["caida"] = -100;
    return m;
  }
  // One pass: the clamp keeps every equity factor at 0.01 or more; the
  // starting capital of 1 counts as the first peak.
  double q = 1.0, pico = 1.0, peor = INFINITY, ganado = 0.0, perdido = 0.0;
  for (double x : r) {
    x = std::max(x, -0.99);
    if (x > 0)
      ganado += x;
    else if (x <= 0)
      perdido -= x;
    q *= 1.0 + x;
    pico = std::max(pico, q);
    const double v = q / pico;
    if (!(v >= peor)) peor = v;  // a NaN stays, as a minimum over the array would give
  }
  m["ops"] = static_cast<std::int64_t>(r.size());
  m["anual"] = comun::np_round((std::pow(q, 1.0 / std::max(anos, 0.1)) - 1.0) * 100.0, 2);
  if (perdido != 0)
    m["pf"] = comun::np_round(ganado / perdido, 2);
  else
    m["pf"] = 99;
  m["caida"] = comun::np_round((peor - 1.0) * 100.0, 2);
  m["total"] = comun::np_round((q - 1.0) * 100.0, 2);
  m["anos"] = comun::py_round(anos, 3);
  return m;
}

}  // namespace motor
