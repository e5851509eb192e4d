// The reading of a strategy's trades in multiples of the risk taken.

#include "generador/examen/lectura_r.hpp"

#include <algorithm>
#include <functional>
#include <vector>

#include "generador/examen/estres.hpp"
#include "generador/genoma/parametros.hpp"
#include "generador/interno.hpp"

namespace generador {

Json lectura(std::span<const double> r, std::span<const double> Rs) {
  if (r.empty() || Rs.empty()) throw comun::ValueError("la lectura en R necesita al menos una operación");
  double suma_g = 0, suma_p = 0, suma = 0;
  size_t n_g = 0;
  for (double x : Rs) {
    suma += x;
    if (x > 0) {
      suma_g += x;
      ++n_g;
    } else {
      suma_p += x;  // a trade that ends at exactly 0 R counts with the losses
    }
  }
  const size_t n_p = Rs.size() - n_g;
  const double gm = n_g ? suma_g / static_cast<double>(n_g) : 0.0;
  const double pm = n_p ? -(suma_p / static_cast<double>(n_p)) : 0.0;
  const double q = pm != 0 ? gm / pm : 0.0;

  std::vector<double> orden(r.begin(), r.end());
  const size_t tres = std::min<size_t>(3, orden.size());
  std::partial_sort(orden.begin(), orden.begin() + static_cast<std::ptrdiff_t>(tres), orden.end(),
                    std::greater<>());
  double t = 0, b3 = 0;
  for (double x : r) t += x;
  for (size_t i = 0; i < tres; ++i) b3 += orden[i];

  using comun::py_round;
  Json m = Json::object();
  m["operaciones"] = static_cast<std::int64_t>(r.size());
  m["r_medio"] = py_round(suma / static_cast<double>(Rs.size()), 3);
  m["aciertos"] = py_round(100.0 * static_cast<double>(n_g) / static_cast<double>(Rs.size()), 1);
  m["ganancia_media_R"] = py_round(gm, 2);
  m["perdida_media_R"] = py_round(pm, 2);
  m["ratio"] = py_round(q, 2);
  m["acierto_necesario"] = q != 0 ? Json(py_round(100.0 / (q + 1.0), 1)) : Json();
  m["mayor_entre_media"] = gm != 0 ? Json(py_round(*std::max_element(Rs.begin(), Rs.end()) / gm, 1)) : Json();
  m["peso_3_mejores"] = t > 0 ? Json(py_round(b3 * 100.0 / t, 0)) : Json();
  m["muestra"] = r.size() < 30 ? "insuficiente" : r.size() < 100 ? "aceptable" : "seria";
  return m;
}

}  // namespace generador
