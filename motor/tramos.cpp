// The stretches of a strategy's history and the buy-and-hold reference.
#include <algorithm>
#include <cmath>
#include <limits>

#include "motor/lab_interno.hpp"
#include "motor/motor.hpp"

namespace motor {

using comun::Json;
using namespace lab_interno;

Tiempos Lab::tiempos(const Json& c, const std::vector<Clave>& mb) {
  if (mb.empty()) throw comun::ValueError("the stretches need at least one market");
  const std::string tf = texto(c, "tf");
  std::int64_t t0 = std::numeric_limits<std::int64_t>::max();
  std::int64_t t1 = std::numeric_limits<std::int64_t>::min();
  for (const Clave& k : mb) {
    DatosPtr D = datos(k, tf);
    if (D->n == 0) throw comun::IndexError("index -1 is out of bounds for axis 0 with size 0");
    t0 = std::min(t0, D->ts[static_cast<size_t>(std::min<std::int64_t>(D->n - 1, CALENTAR))]);
    t1 = std::max(t1, D->ts.back());
  }
  // The reserve is the last RESERVA_DIAS days, or the second half of the
  // history when that is shorter; the election stretch ends 70 % of the way
  // from the start to the reserve.
  constexpr std::int64_t RESERVA = std::int64_t{RESERVA_DIAS} * 86400 * 1'000'000'000;
  const std::int64_t tr =
      std::max(t1 - RESERVA, t0 + static_cast<std::int64_t>(static_cast<double>(t1 - t0) * 0.5));
  const std::int64_t corte = t0 + static_cast<std::int64_t>(static_cast<double>(tr - t0) * 0.7);
  return {t0, corte, tr, t1 + 1};
}

std::optional<double> Lab::comprar_y_mantener(const Json& c, const std::vector<Clave>& mb, std::int64_t ta,
                                              std::int64_t tb) {
  std::vector<double> r;
  std::optional<std::string> tf;
  for (const Clave& k : mb) {
    if (k.clase != "accion" && k.clase != "indice" && k.clase != "etf") continue;
    if (!tf) tf = texto(c, "tf");
    DatosPtr D = datos(k, *tf);
    const std::int64_t i = antes_de(D->ts, ta);
    const std::int64_t j = antes_de(D->ts, tb) - 1;
    if (j - i > 50) {
      const auto a = static_cast<size_t>(i), b = static_cast<size_t>(j);
      r.push_back(std::pow(D->c[b] / D->c[a], ANO / static_cast<double>(D->ts[b] - D->ts[a])) - 1.0);
    }
  }
  if (r.empty()) return std::nullopt;
  double suma = 0;
  for (double x : r) suma += x;
  return comun::py_round(suma / static_cast<double>(r.size()) * 100.0, 2);
}

}  // namespace motor
