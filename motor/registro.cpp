// The engine register and the small pieces of the selection-stage evaluation
// and the reserve check that need no backtest.
#include <cmath>

#include "motor/motor.hpp"
#include "motor/robusto.hpp"

namespace motor {

using comun::Json;

std::string idea(const Json& c) {
  std::string k;
  for (const char* clave : {"sim", "tf", "fam", "lado", "salida"}) {
    auto it = c.find(clave);
    if (it == c.end()) throw comun::KeyError(clave);
    if (!k.empty()) k += '|';
    k += comun::py_str(*it);
  }
  return k;
}

int tramos(std::span<const double> r) {
  const std::size_t n = r.size();
  if (n <= 3) return 0;
  int positivos = 0;
  std::size_t i = 0;
  for (std::size_t parte = 0; parte < 4; ++parte) {
    const std::size_t largo = n / 4 + (parte < n % 4 ? 1 : 0);
    double s = 0.0;
    for (std::size_t fin = i + largo; i < fin; ++i) s += std::log1p(r[i]);
    if (s > 0) ++positivos;
  }
  return positivos;
}

void anotar(const Json& fila) { comun::anexar_linea(REGISTRO(), comun::dumps_utf8(fila)); }

}  // namespace motor
