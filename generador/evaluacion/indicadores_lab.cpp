// The four indicators of the lab that TA-Lib does not offer: Supertrend
// direction, Ichimoku lines, previous New York day levels and session VWAP.
// Each is computed once per data object (and parameters) and kept on it
// through the lab's memory.
#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

#include "generador/evaluacion/estrategia.hpp"
#include "generador/evaluacion/dias_ny.hpp"
#include "generador/evaluacion/ejecucion.hpp"
#include "generador/evaluacion/labgen.hpp"
#include "generador/evaluacion/indicadores.hpp"
#include "motor/ta.hpp"

namespace generador {

using motor::Datos;

namespace {

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

Direccion calcular_supertrend(const Datos& D, int n, double mult) {
  const Serie atr = motor::ta::ATR(D.h, D.l, D.c, n);
  const std::size_t N = static_cast<std::size_t>(D.n);
  Direccion dir(N, 0);
  Serie fu(N), fl(N);
  for (std::size_t i = 0; i < N; ++i) {
    const double mid = (D.h[i] + D.l[i]) / 2;
    fu[i] = mid + mult * atr[i];
    fl[i] = mid - mult * atr[i];
  }
  // The final bands tighten only; a close beyond the previous bar's final
  // band turns the direction, and a bar without ATR keeps direction 0.
  for (std::size_t i = 1; i < N; ++i) {
    if (std::isnan(atr[i])) continue;
    if (!(std::isnan(fu[i - 1]) || fu[i] < fu[i - 1] || D.c[i - 1] > fu[i - 1])) fu[i] = fu[i - 1];
    if (!(std::isnan(fl[i - 1]) || fl[i] > fl[i - 1] || D.c[i - 1] < fl[i - 1])) fl[i] = fl[i - 1];
    dir[i] = D.c[i] > fu[i - 1] ? 1 : D.c[i] < fl[i - 1] ? -1 : dir[i - 1];
  }
  return dir;
}

// Middle of the highest high and the lowest low of the last w bars.
Serie medio(const Datos& D, int w) {
  Serie a = rmax(D.h, w);
  const Serie b = rmin(D.l, w);
  for (std::size_t i = 0; i < a.size(); ++i) a[i] = (a[i] + b[i]) / 2;
  return a;
}

Ichimoku calcular_ichimoku(const Datos& D) {
  Ichimoku r{medio(D, 9), medio(D, 26), {}, {}};
  Serie ab(r.base.size());
  for (std::size_t i = 0; i < ab.size(); ++i) ab[i] = (r.conversion[i] + r.base[i]) / 2;
  r.span_a = ant(ab, 26);
  r.span_b = ant(medio(D, 52), 26);
  return r;
}

// Bars in time order have non-decreasing day keys, so a day is one run of bars.
template <class F>
void por_dia(const std::vector<std::int64_t>& dia, F&& f) {
  for (std::size_t a = 0; a < dia.size();) {
    std::size_t b = a + 1;
    while (b < dia.size() && dia[b] == dia[a]) ++b;
    f(a, b);
    a = b;
  }
}

Diario calcular_diario(const Datos& D) {
  const auto dia = dias_ny(D);
  const std::size_t N = static_cast<std::size_t>(D.n);
  Diario r{Serie(N, NaN), Serie(N, NaN), Serie(N, NaN)};
  // The previous day's values, NaN before the first day; NaN values of a day
  // are skipped, and a day without any number gives NaN.
  double alto = NaN, bajo = NaN, cierre = NaN;
  por_dia(*dia, [&](std::size_t a, std::size_t b) {
    double hx = NaN, lx = NaN, cx = NaN;
    for (std::size_t i = a; i < b; ++i) {
      r.alto[i] = alto;
      r.bajo[i] = bajo;
      r.cierre[i] = cierre;
      if (!std::isnan(D.h[i]) && !(D.h[i] <= hx)) hx = D.h[i];
      if (!std::isnan(D.l[i]) && !(D.l[i] >= lx)) lx = D.l[i];
      if (!std::isnan(D.c[i])) cx = D.c[i];
    }
    alto = hx;
    bajo = lx;
    cierre = cx;
  });
  return r;
}

Serie calcular_vwap(const Datos& D) {
  const auto dia = dias_ny(D);
  Serie r(static_cast<std::size_t>(D.n), NaN);
  por_dia(*dia, [&](std::size_t a, std::size_t b) {
    // A NaN term is NaN at its own bar and adds nothing to the later sums.
    double spv = 0, sv = 0;
    for (std::size_t i = a; i < b; ++i) {
      const double pv = (D.h[i] + D.l[i] + D.c[i]) / 3 * D.v[i];
      double cpv = NaN, cv = NaN;
      if (!std::isnan(pv)) cpv = spv += pv;
      if (!std::isnan(D.v[i])) cv = sv += D.v[i];
      if (cv > 0) r[i] = cpv / cv;
    }
  });
  return r;
}

}  // namespace

std::shared_ptr<const Direccion> LabGen::supertrend(const Datos& D, int n, double mult) {
  return m<Direccion>(D, "st|" + std::to_string(n) + "|" + comun::py_repr(mult),
                      [&] { return calcular_supertrend(D, n, mult); });
}

std::shared_ptr<const Ichimoku> LabGen::ichimoku(const Datos& D) {
  return m<Ichimoku>(D, "ichi", [&] { return calcular_ichimoku(D); });
}

std::shared_ptr<const Diario> LabGen::diario(const Datos& D) {
  return m<Diario>(D, "diario", [&] { return calcular_diario(D); });
}

std::shared_ptr<const Serie> LabGen::vwap(const Datos& D) {
  return m<Serie>(D, "vwap", [&] { return calcular_vwap(D); });
}

}  // namespace generador
