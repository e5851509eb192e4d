// Array helpers of the signal and filter rules.

#include "generador/evaluacion/indicadores.hpp"

#include <cmath>
#include <limits>
#include <string>

#include "comun/comun.hpp"

namespace generador {

namespace {

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

void retraso_valido(std::int64_t n) {
  if (n < 1) throw comun::ValueError("a lag must be 1 or more, not " + std::to_string(n));
}

template <class T>
Serie mover(std::span<const T> a, std::int64_t n) {
  retraso_valido(n);
  const auto m = static_cast<std::int64_t>(a.size());
  Serie r(a.size(), NaN);
  for (std::int64_t i = n; i < m; ++i) r[i] = static_cast<double>(a[i - n]);
  return r;
}

// Crossing from below of two series read through accessors, so a constant
// needs no array of its own.
template <class A, class B>
motor::Mascara cruce(std::size_t n, A a, B b) {
  motor::Mascara r(n, 0);
  for (std::size_t i = 1; i < n; ++i) r[i] = a(i) > b(i) && a(i - 1) <= b(i - 1);
  return r;
}

// int() of a window length.
std::int64_t ventana(double n) { return comun::py_int(comun::Json(n)); }

}  // namespace

Serie ant(VistaSerie a, std::int64_t n) { return mover(a, n); }
Serie ant(motor::VistaMascara a, std::int64_t n) { return mover(a, n); }

motor::Mascara cruza(VistaSerie a, VistaSerie b) {
  if (a.size() != b.size())
    throw comun::ValueError("series of different lengths: " + std::to_string(a.size()) + " and " +
                            std::to_string(b.size()));
  return cruce(a.size(), [&](std::size_t i) { return a[i]; }, [&](std::size_t i) { return b[i]; });
}
motor::Mascara cruza(VistaSerie a, double b) {
  return cruce(a.size(), [&](std::size_t i) { return a[i]; }, [b](std::size_t) { return b; });
}
motor::Mascara cruza(double a, VistaSerie b) {
  return cruce(b.size(), [a](std::size_t) { return a; }, [&](std::size_t i) { return b[i]; });
}

Serie rmax(VistaSerie a, double n) { return motor::maximo_movil(a, ventana(n)); }
Serie rmin(VistaSerie a, double n) { return motor::minimo_movil(a, ventana(n)); }

}  // namespace generador
