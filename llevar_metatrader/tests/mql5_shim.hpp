// The Expert Advisor's library read as C++ (see mql5_a_cpp.cmake): the few
// MQL5 built-ins it calls, and its text inside the namespace mql5.
#pragma once

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string>
#include <vector>

namespace mql5 {

// An MQL5 dynamic array: reading or writing outside it stops the program, as
// MetaTrader 5 does with "array out of range".
struct Serie {
  std::vector<double> v;
  double& operator[](long k) {
    if (k < 0 || k >= static_cast<long>(v.size())) throw std::out_of_range("array out of range");
    return v[static_cast<size_t>(k)];
  }
  double operator[](long k) const { return const_cast<Serie&>(*this)[k]; }
};
using string = std::string;

inline int ArrayResize(Serie& x, int n) {
  x.v.resize(static_cast<size_t>(n));
  return n;
}
inline void ArrayInitialize(Serie& x, double valor) { std::fill(x.v.begin(), x.v.end(), valor); }
inline int ArraySize(const Serie& x) { return static_cast<int>(x.v.size()); }
inline bool MathIsValidNumber(double x) { return std::isfinite(x); }
inline double MathSqrt(double x) { return std::sqrt(x); }
inline double MathAbs(double x) { return std::fabs(x); }
inline double MathFloor(double x) { return std::floor(x); }
inline double MathMax(double a, double b) { return a > b ? a : b; }
inline double MathMin(double a, double b) { return a < b ? a : b; }

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-parameter"
#include "biblioteca_mql5.inc"
#pragma GCC diagnostic pop

}  // namespace mql5
