// Statistics of the robustness tests' samples.
#include "robustez/estadistica.hpp"

#include <algorithm>
#include <cmath>

#include "comun/comun.hpp"

namespace robustez {

double mediana(std::vector<double> v) {
  if (v.empty()) throw comun::IndexError("median of an empty sample");
  const std::size_t n = v.size(), k = n / 2;
  std::nth_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(k), v.end());
  const double alto = v[k];
  if (n % 2) return alto;
  const double bajo = *std::max_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(k));
  return (bajo + alto) / 2;
}

double proporcion(const std::vector<double>& v, const std::function<bool(double)>& cumple) {
  if (v.empty()) throw comun::IndexError("share of an empty sample");
  const auto n = std::count_if(v.begin(), v.end(), cumple);
  return static_cast<double>(n) / static_cast<double>(v.size());
}

Resumen resumir(const std::vector<double>& anuales) {
  const std::vector<double> a = anuales.empty() ? std::vector<double>{0.0} : anuales;
  return {proporcion(a, [](double v) { return v > 0; }), mediana(a), comun::percentil(a, 5)};
}

Histograma histograma(const std::vector<double>& v, int bins) {
  if (bins < 1) throw comun::ValueError("el histograma necesita al menos una clase");
  double primero = 0, ultimo = 1;
  if (!v.empty()) {
    const auto [menor, mayor] = std::minmax_element(v.begin(), v.end());
    primero = *menor;
    ultimo = *mayor;
    // minmax skips NaN silently, so every value is checked.
    if (!std::all_of(v.begin(), v.end(), [](double x) { return std::isfinite(x); }))
      throw comun::ValueError("el histograma recibió un valor que no es finito");
    if (primero == ultimo) {
      primero -= 0.5;
      ultimo += 0.5;
    }
  }
  const auto nb = static_cast<std::size_t>(bins);
  Histograma h{std::vector<std::int64_t>(nb, 0), std::vector<double>(nb + 1)};
  // Edges as linspace lays them out: i × step + first, the last exactly `ultimo`.
  const double paso = (ultimo - primero) / static_cast<double>(bins);
  for (std::size_t i = 0; i < nb; ++i) h.bordes[i] = static_cast<double>(i) * paso + primero;
  h.bordes[nb] = ultimo;
  // The bin from the scaled offset, then moved by one where the edges say
  // otherwise, as NumPy does, so a value on an edge goes to the bin it opens.
  const double escala = static_cast<double>(bins) / (ultimo - primero);
  for (double x : v) {
    auto i = static_cast<std::size_t>((x - primero) * escala);
    if (i >= nb) i = nb - 1;
    if (x < h.bordes[i])
      --i;
    else if (i + 1 < nb && x >= h.bordes[i + 1])
      ++i;
    ++h.cuentas[i];
  }
  return h;
}

}  // namespace robustez
