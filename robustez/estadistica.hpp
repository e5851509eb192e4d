// Statistics of the robustness tests' samples, as NumPy computes them.
#pragma once

#include <functional>
#include <vector>

namespace robustez {

// Median: the middle value, or the mean of the two middle values of an even
// count. IndexError for an empty sample.
double mediana(std::vector<double> v);

// Share (0 to 1) of the values for which `cumple` holds; count over size.
// IndexError for an empty sample.
double proporcion(const std::vector<double>& v, const std::function<bool(double)>& cumple);

}  // namespace robustez
