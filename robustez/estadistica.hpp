// Statistics of the robustness tests' samples, as NumPy computes them.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

namespace robustez {

// Median: the middle value, or the mean of the two middle values of an even
// count. IndexError for an empty sample.
double mediana(std::vector<double> v);

// Share (0 to 1) of the values for which `cumple` holds; count over size.
// IndexError for an empty sample.
double proporcion(const std::vector<double>& v, const std::function<bool(double)>& cumple);

// What the tests that repeat a backtest judge on their annual returns: the
// share above 0, the median and the 5th percentile, unrounded. An empty sample
// counts as the single value 0.0.
struct Resumen {
  double ganadoras = 0, mediana = 0, p5 = 0;
};
Resumen resumir(const std::vector<double>& anuales);

// A histogram of equal-width bins over the sample's range, by NumPy's rule:
// `bins` + 1 edges from the smallest to the largest value (that value ± 0.5
// when all are equal; 0 to 1 for an empty sample), each bin closed on the
// left and the last also on the right. ValueError when a value is not finite.
struct Histograma {
  std::vector<std::int64_t> cuentas;
  std::vector<double> bordes;
};
Histograma histograma(const std::vector<double>& v, int bins = 28);

}  // namespace robustez
