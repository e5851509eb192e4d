// Statistics of the robustness tests' samples.
#include "robustez/estadistica.hpp"

#include <algorithm>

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

}  // namespace robustez
