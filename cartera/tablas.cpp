// Correlation matrices and the weekly table of the portfolio builder.
#include <cmath>

#include "cartera/interno.hpp"

namespace cartera::interno {

namespace {

// The online (Welford) updates of one column: after row i, `a[i]` is the
// value minus the updated mean and `b[i]` the value minus the previous mean.
// pandas adds a[i] * b[i] for the sum of squares of a column and, for a pair
// of columns x and y (y not after x), a_x[i] * b_y[i] for their co-moment; so
// the pair sums below are plain dot products in row order, with the same
// rounding as the online loop.
void welford(const double* x, std::size_t n, double* a, double* b, double& ss) {
  double media = 0.0;
  ss = 0.0;
  for (std::size_t i = 0; i < n; ++i) {
    const double v = x[i];
    const double d = v - media;
    media += 1.0 / static_cast<double>(i + 1) * d;
    a[i] = v - media;
    b[i] = d;
    ss += a[i] * d;
  }
}

double correlacion_redondeada(double cov, double ssx, double ssy) {
  const double divisor = std::sqrt(ssx * ssy);
  if (divisor == 0) return 0.0;
  const double r = cov / divisor;
  return std::isfinite(r) ? comun::py_round(r, 3) : 0.0;
}

}  // namespace

std::vector<double> correlaciones(const double* x, std::size_t k, std::size_t n) {
  // Columns padded to a multiple of the block with zeros (never read back).
  const std::size_t k4 = (k + 3) / 4 * 4;
  std::vector<double> a(k4 * n, 0.0), b(k4 * n, 0.0), ss(k4, 0.0), r(k * k, 0.0);
  for (std::size_t c = 0; c < k; ++c) welford(x + c * n, n, &a[c * n], &b[c * n], ss[c]);
  auto poner = [&](std::size_t xi, std::size_t yi, double cov) {
    if (xi >= k || yi > xi) return;
    r[xi * k + yi] = r[yi * k + xi] = correlacion_redondeada(cov, ss[xi], ss[yi]);
  };
  // Hot loop: two columns x against four columns y per pass over the rows,
  // eight independent sums kept in registers, each summed in row order.
  for (std::size_t xb = 0; xb < k; xb += 2) {
    const double* a0 = &a[xb * n];
    const double* a1 = xb + 1 < k4 ? &a[(xb + 1) * n] : a0;
    for (std::size_t yb = 0; yb <= xb + 1 && yb < k; yb += 4) {
      const double* b0 = &b[yb * n];
      const double* b1 = b0 + n;
      const double* b2 = b1 + n;
      const double* b3 = b2 + n;
      double s00 = 0, s01 = 0, s02 = 0, s03 = 0, s10 = 0, s11 = 0, s12 = 0, s13 = 0;
      for (std::size_t i = 0; i < n; ++i) {
        const double x0 = a0[i], x1 = a1[i];
        s00 += x0 * b0[i];
        s01 += x0 * b1[i];
        s02 += x0 * b2[i];
        s03 += x0 * b3[i];
        s10 += x1 * b0[i];
        s11 += x1 * b1[i];
        s12 += x1 * b2[i];
        s13 += x1 * b3[i];
      }
      poner(xb, yb, s00), poner(xb, yb + 1, s01), poner(xb, yb + 2, s02), poner(xb, yb + 3, s03);
      poner(xb + 1, yb, s10), poner(xb + 1, yb + 1, s11), poner(xb + 1, yb + 2, s12), poner(xb + 1, yb + 3, s13);
    }
  }
  return r;
}

std::vector<double> tabla_semanal(const Tabla& df, std::size_t& semanas) {
  const std::size_t n = df.filas(), k = df.columnas.size();
  semanas = 0;
  if (n == 0) return {};
  // Day 0 (1970-01-01) was a Thursday: (day + 3) // 7 counts weeks from Monday.
  auto semana = [](std::int32_t d) { return comun::floor_div(static_cast<std::int64_t>(d) + 3, 7); };
  const std::int64_t primera = semana(df.dias.front());
  semanas = static_cast<std::size_t>(semana(df.dias.back()) - primera + 1);
  std::vector<std::size_t> fila_semana(n);
  for (std::size_t i = 0; i < n; ++i) fila_semana[i] = static_cast<std::size_t>(semana(df.dias[i]) - primera);
  std::vector<double> s(k * semanas, 1.0);
  for (std::size_t c = 0; c < k; ++c) {
    const double* x = df.columna(c);
    double* w = &s[c * semanas];
    for (std::size_t i = 0; i < n; ++i) w[fila_semana[i]] *= 1.0 + x[i];
  }
  for (double& v : s) v -= 1.0;
  return s;
}

}  // namespace cartera::interno
