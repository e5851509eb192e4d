// Correlation matrices and the weekly table of the portfolio builder.
#include <cmath>
#include <cstring>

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
  return std::isfinite(r) ? redondear(r, 3) : 0.0;
}

}  // namespace

std::vector<double> correlaciones(const double* x, std::size_t k, std::size_t n) {
  // Columns padded to a multiple of four with zeros (never read back). The
  // b values of each group of four columns are interleaved row by row, so a
  // row of the group is two pairs of adjacent doubles.
  const std::size_t k4 = (k + 3) / 4 * 4;
  std::vector<double> a(k4 * n, 0.0), b(k4 * n, 0.0), bi(k4 * n, 0.0), ss(k4, 0.0), r(k * k, 0.0);
  for (std::size_t c = 0; c < k; ++c) welford(x + c * n, n, &a[c * n], &b[c * n], ss[c]);
  for (std::size_t c = 0; c < k; ++c)
    for (std::size_t i = 0; i < n; ++i) bi[(c / 4) * 4 * n + i * 4 + c % 4] = b[c * n + i];
  // Hot loop: four columns x against four columns y per pass over the rows;
  // sixteen sums, each its own lane summed in row order (no reassociation,
  // so every sum is bit for bit the online loop's).
  for (std::size_t xb = 0; xb < k; xb += 4) {
    const double *a0 = &a[xb * n], *a1 = a0 + n, *a2 = a1 + n, *a3 = a2 + n;
    for (std::size_t yb = 0; yb <= xb; yb += 4) {
      const double* by = &bi[yb * n];
      V2 s00 = {}, s01 = {}, s10 = {}, s11 = {}, s20 = {}, s21 = {}, s30 = {}, s31 = {};
      for (std::size_t i = 0; i < n; ++i) {
        V2 lo, hi;
        std::memcpy(&lo, by + 4 * i, sizeof lo);
        std::memcpy(&hi, by + 4 * i + 2, sizeof hi);
        const V2 v0 = {a0[i], a0[i]}, v1 = {a1[i], a1[i]}, v2 = {a2[i], a2[i]}, v3 = {a3[i], a3[i]};
        s00 += v0 * lo, s01 += v0 * hi;
        s10 += v1 * lo, s11 += v1 * hi;
        s20 += v2 * lo, s21 += v2 * hi;
        s30 += v3 * lo, s31 += v3 * hi;
      }
      const V2 s[4][2] = {{s00, s01}, {s10, s11}, {s20, s21}, {s30, s31}};
      for (std::size_t t = 0; t < 4; ++t)
        for (std::size_t j = 0; j < 4; ++j) {
          const std::size_t xi = xb + t, yi = yb + j;
          if (xi >= k || yi > xi) continue;
          r[xi * k + yi] = r[yi * k + xi] = correlacion_redondeada(s[t][j / 2][j % 2], ss[xi], ss[yi]);
        }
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
