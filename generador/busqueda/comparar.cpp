// What buying and holding a strategy's markets would have given over a
// stretch: the yearly growth of the close and its deepest fall.

#include "generador/busqueda/comparar.hpp"

#include <algorithm>
#include <cmath>

#include "generador/busqueda/editor.hpp"
#include "generador/genoma/validar.hpp"

namespace generador {

namespace {

bool de_bolsa(const motor::Clave& k) { return k.clase == "accion" || k.clase == "indice" || k.clase == "etf"; }

double media(const std::vector<double>& v) {
  double s = 0;
  for (double x : v) s += x;
  return s / static_cast<double>(v.size());
}

}  // namespace

std::pair<double, double> bh_caida(motor::Lab& lab, const Json& c, const std::vector<motor::Clave>& mb,
                                   std::int64_t ta, std::int64_t tb) {
  std::vector<double> an, ca;
  for (const motor::Clave& k : mb) {
    if (!de_bolsa(k)) continue;
    if (!c.is_object() || !c.contains("tf")) throw comun::KeyError("tf");
    motor::DatosPtr D = lab.datos(k, c["tf"].get<std::string>());
    const auto ts = D->ts;
    const auto i = std::lower_bound(ts.begin(), ts.end(), ta) - ts.begin();
    const auto j = (std::lower_bound(ts.begin(), ts.end(), tb) - ts.begin()) - 1;
    if (!(j - i > 50)) continue;  // at least 52 bars in the stretch
    const auto q = D->c.subspan(static_cast<size_t>(i), static_cast<size_t>(j - i + 1));
    const double anos = motor::ANO / static_cast<double>(ts[static_cast<size_t>(j)] - ts[static_cast<size_t>(i)]);
    an.push_back((std::pow(q.back() / q.front(), anos) - 1.0) * 100.0);
    double cima = q.front(), peor = 0.0;
    for (double x : q) {
      cima = std::max(cima, x);
      peor = std::min(peor, (x / cima - 1.0) * 100.0);
    }
    ca.push_back(peor);
  }
  if (an.empty()) return {0.0, -1.0};
  return {media(an), media(ca)};
}

}  // namespace generador
