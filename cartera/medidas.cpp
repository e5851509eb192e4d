// Measures of a daily result series, the weights that combine a table of
// series into one portfolio series, and the objective value.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "cartera/interno.hpp"

namespace cartera {

namespace interno {

double suma_np(const double* x, std::size_t n) {
  if (n < 8) {
    double s = 0.0;
    for (std::size_t i = 0; i < n; ++i) s += x[i];
    return s;
  }
  if (n <= 128) {
    // Eight accumulators, held as four pairs: each lane adds in order.
    V2 r[4];
    std::memcpy(r, x, sizeof r);
    std::size_t i = 8;
    for (; i < n - n % 8; i += 8) {
      V2 v[4];
      std::memcpy(v, x + i, sizeof v);
      r[0] += v[0], r[1] += v[1], r[2] += v[2], r[3] += v[3];
    }
    double s = ((r[0][0] + r[0][1]) + (r[1][0] + r[1][1])) + ((r[2][0] + r[2][1]) + (r[3][0] + r[3][1]));
    for (; i < n; ++i) s += x[i];
    return s;
  }
  std::size_t n2 = n / 2;
  n2 -= n2 % 8;
  return suma_np(x, n2) + suma_np(x + n2, n - n2);
}

double redondear(double x, int n) {
  static constexpr double ESCALA[] = {1.0, 10.0, 100.0, 1000.0, 10000.0};
  if (n >= 0 && n <= 4) {
    // x * 10^n is within 1.2e-10 of the exact product below 1e6; away from a
    // half, its nearest integer k is the exact value's, and k / 10^n (one
    // correctly rounded division) is the double that "%.nf" then strtod gives.
    const double y = x * ESCALA[n];
    const double k = std::nearbyint(y);
    if (std::fabs(y) < 1e6 && std::fabs(std::fabs(y - k) - 0.5) > 1e-6) return k / ESCALA[n];
  }
  return comun::py_round(x, n);
}

namespace {

const double RAIZ_252 = std::sqrt(252.0);

bool constante(const double* r, std::size_t n) {
  return std::all_of(r, r + n, [&](double v) { return v == r[0]; });
}

std::optional<double> redondeo(double v, int decimales) {
  if (!std::isfinite(v)) return std::nullopt;
  return redondear(v, decimales);
}

// Sequential dot product, as the reference BLAS computes it.
double producto(const double* a, const double* b, std::size_t n) {
  double s = 0.0;
  for (std::size_t i = 0; i < n; ++i) s += a[i] * b[i];
  return s;
}

// Pearson correlation of the day numbers 0..n-1 with `y`, in the steps of
// NumPy's corrcoef: centred rows, their products scaled by 1/(n-1), then each
// divided by the two deviations, clipped to [-1, 1].
double correlacion_tiempo(const double* y, std::size_t n, std::vector<double>& tmp) {
  tmp.resize(2 * n);
  double* x0 = tmp.data();
  double* x1 = tmp.data() + n;
  for (std::size_t i = 0; i < n; ++i) x0[i] = static_cast<double>(i);
  const double m0 = suma_np(x0, n) / static_cast<double>(n);
  const double m1 = suma_np(y, n) / static_cast<double>(n);
  for (std::size_t i = 0; i < n; ++i) {
    x0[i] -= m0;
    x1[i] = y[i] - m1;
  }
  const double f = 1.0 / static_cast<double>(n - 1);
  const double c00 = producto(x0, x0, n) * f;
  const double c01 = producto(x0, x1, n) * f;
  const double c11 = producto(x1, x1, n) * f;
  const double c = c01 / std::sqrt(c00) / std::sqrt(c11);
  return std::isnan(c) ? c : std::clamp(c, -1.0, 1.0);
}

// Largest drawdown in % of an equity curve (the starting capital 1 counts as
// a peak); each day's drawdown is left in `caidas`.
double caida_de(const std::vector<double>& curva, std::vector<double>& caidas) {
  const std::size_t n = curva.size();
  caidas.resize(n);
  double pico = 1.0, menor = INFINITY;
  bool nan = false;
  for (std::size_t i = 0; i < n; ++i) {
    const double ci = curva[i];
    if (std::isnan(ci)) nan = true;
    if (ci > pico) pico = ci;
    caidas[i] = ci / pico - 1.0;
    if (caidas[i] < menor) menor = caidas[i];
  }
  return nan ? NAN : menor * 100.0;
}

// Population deviation; exactly 0 when the values do not vary, rather than
// the rounding residue of their mean.
double desviacion(const double* r, std::size_t n, double media, std::vector<double>& tmp) {
  if (constante(r, n)) return 0.0;
  tmp.resize(n);
  for (std::size_t i = 0; i < n; ++i) tmp[i] = (r[i] - media) * (r[i] - media);
  return std::sqrt(suma_np(tmp.data(), n) / static_cast<double>(n));
}

// Signed R² of the log of the equity curve against time (the curve is
// replaced by its logarithm); 0 when the log curve is flat.
double estabilidad_de(std::vector<double>& curva, std::vector<double>& tmp) {
  double mayor = -INFINITY, menor = INFINITY;
  bool nan = false;
  for (double& c : curva) {
    c = std::log(c);
    if (std::isnan(c)) nan = true;
    mayor = std::max(mayor, c);
    menor = std::min(menor, c);
  }
  double rho = 0.0;
  if (!nan && mayor - menor > 0) rho = correlacion_tiempo(curva.data(), curva.size(), tmp);
  const double signo = std::isnan(rho) ? rho : (rho > 0) - (rho < 0);
  return signo * (rho * rho);
}

// Working arrays reused between calls: the greedy builder measures thousands
// of candidate portfolios.
struct Trabajo {
  std::vector<double> curva, caidas, tmp;
};

}  // namespace

Medidas medidas_de(const double* r, std::size_t n, unsigned campos) {
  Medidas m;
  if (n < 20) return m;
  thread_local Trabajo t;
  const double dn = static_cast<double>(n);
  double anual = NAN, caida = NAN, sd = NAN, media = NAN;
  if (campos & (ANUAL | CAIDA | RET_DD | ESTABILIDAD | ULCER)) {
    t.curva.resize(n);
    double c = 1.0;
    for (std::size_t i = 0; i < n; ++i) t.curva[i] = c = (i == 0 ? 1.0 + r[0] : c * (1.0 + r[i]));
    anual = (std::pow(t.curva[n - 1], 1.0 / (dn / 252.0)) - 1.0) * 100.0;
  }
  if (campos & (CAIDA | RET_DD | ULCER)) caida = caida_de(t.curva, t.caidas);
  if (campos & (SHARPE | VOLATILIDAD)) {
    media = suma_np(r, n) / dn;
    sd = desviacion(r, n, media, t.tmp);
  }
  if (campos & ANUAL) m.anual = redondeo(anual, 2);
  if (campos & CAIDA) m.caida = redondeo(caida, 2);
  if ((campos & SHARPE) && sd > 0) m.sharpe = redondeo(media / sd * RAIZ_252, 2);
  if (campos & RET_DD) m.ret_dd = redondeo(anual / std::max(std::fabs(caida), 1.0), 2);
  if (campos & ESTABILIDAD) m.estabilidad = redondeo(estabilidad_de(t.curva, t.tmp), 3);
  if (campos & ULCER) {
    t.tmp.resize(n);
    for (std::size_t i = 0; i < n; ++i) t.tmp[i] = t.caidas[i] * t.caidas[i];
    m.ulcer = redondeo(std::sqrt(suma_np(t.tmp.data(), n) / dn) * 100.0, 2);
  }
  if (campos & VOLATILIDAD) m.volatilidad = redondeo(sd * RAIZ_252 * 100.0, 2);
  return m;
}

unsigned campo_de(std::string_view clave) {
  for (std::size_t i = 0; i < CLAVES_MEDIDAS.size(); ++i)
    if (clave == CLAVES_MEDIDAS[i]) return 1u << i;
  return 0;
}

std::vector<double> inversas(const Tabla& df) {
  const std::size_t n = df.filas();
  std::vector<double> inv(df.columnas.size(), 0.0);
  for (std::size_t c = 0; c < inv.size(); ++c) {
    const double* x = df.columna(c);
    if (n < 2 || constante(x, n)) continue;
    // Two sequential passes over the column, as pandas' deviation does.
    double s = 0.0;
    for (std::size_t i = 0; i < n; ++i) s += x[i];
    const double media = s / static_cast<double>(n);
    double q = 0.0;
    for (std::size_t i = 0; i < n; ++i) q += (x[i] - media) * (x[i] - media);
    const double sd = std::sqrt(q / static_cast<double>(n - 1));
    if (sd > 0) inv[c] = 1.0 / sd;
  }
  return inv;
}

std::vector<double> pesos_columnas(const std::vector<double>& inv, const std::vector<std::size_t>& cols,
                                   bool volatilidad) {
  const std::size_t k = cols.size();
  std::vector<double> w(k, 1.0 / static_cast<double>(k));
  if (!volatilidad) return w;
  for (std::size_t j = 0; j < k; ++j) w[j] = inv[cols[j]];
  const double total = suma_np(w.data(), k);
  if (total > 0) {
    for (double& x : w) x /= total;
  } else {
    std::fill(w.begin(), w.end(), 1.0 / static_cast<double>(k));
  }
  return w;
}

void suma_ponderada(const Tabla& df, const std::vector<std::size_t>& cols, const std::vector<double>& w,
                    std::vector<double>& out) {
  const std::size_t n = df.filas();
  out.assign(n, 0.0);
  for (std::size_t j = 0; j < cols.size(); ++j) {
    const double* x = df.columna(cols[j]);
    const double wj = w[j];
    if (j == 0) {
      for (std::size_t i = 0; i < n; ++i) out[i] = x[i] * wj;
      continue;
    }
    // Rows two at a time: each row still adds its columns in order.
    const V2 w2 = {wj, wj};
    std::size_t i = 0;
    for (; i + 2 <= n; i += 2) {
      V2 o, v;
      std::memcpy(&o, &out[i], sizeof o);
      std::memcpy(&v, x + i, sizeof v);
      o += v * w2;
      std::memcpy(&out[i], &o, sizeof o);
    }
    for (; i < n; ++i) out[i] += x[i] * wj;
  }
}

}  // namespace interno

std::optional<double> Medidas::campo(std::string_view clave) const {
  const std::optional<double>* v[] = {&anual, &caida, &sharpe, &ret_dd, &estabilidad, &ulcer, &volatilidad};
  for (std::size_t i = 0; i < CLAVES_MEDIDAS.size(); ++i)
    if (clave == CLAVES_MEDIDAS[i]) return *v[i];
  return std::nullopt;
}

Json Medidas::json() const {
  Json j = Json::object();
  for (const char* clave : CLAVES_MEDIDAS) {
    const auto v = campo(clave);
    j[clave] = v ? Json(*v) : Json(nullptr);
  }
  return j;
}

Medidas medidas(const double* r, std::size_t n) { return interno::medidas_de(r, n, interno::TODOS); }

std::vector<double> pesos_de(const Tabla& df, std::string_view modo) {
  std::vector<std::size_t> cols(df.columnas.size());
  for (std::size_t c = 0; c < cols.size(); ++c) cols[c] = c;
  const bool vol = modo == "volatilidad";
  return interno::pesos_columnas(vol ? interno::inversas(df) : std::vector<double>{}, cols, vol);
}

Combinacion combinar(const Tabla& df, std::string_view modo) {
  Combinacion r;
  r.pesos = pesos_de(df, modo);
  std::vector<std::size_t> cols(df.columnas.size());
  for (std::size_t c = 0; c < cols.size(); ++c) cols[c] = c;
  interno::suma_ponderada(df, cols, r.pesos, r.serie);
  return r;
}

double valor(const Medidas& m, std::string_view objetivo) {
  const auto v = m.campo(objetivo);
  return v ? *v : -1e9;
}

std::string texto_fecha(std::int32_t dia) {
  using namespace std::chrono;
  const year_month_day f{sys_days{days{dia}}};
  char buf[16];
  std::snprintf(buf, sizeof buf, "%04d-%02u-%02u", static_cast<int>(f.year()), static_cast<unsigned>(f.month()),
                static_cast<unsigned>(f.day()));
  return buf;
}

}  // namespace cartera
