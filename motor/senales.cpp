// Buy and sell masks of the engine's own signal families. Each family is a few
// whole-series steps; a comparison with NaN is false, so bars without enough
// history carry no signal.
#include <algorithm>
#include <climits>
#include <cmath>
#include <deque>
#include <limits>
#include <string>

#include "motor/simulador.hpp"
#include "motor/ta.hpp"

namespace motor {

using comun::Json;

namespace {

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

const Json& parametro(const Json& p, size_t k) {
  if (!p.is_array()) throw comun::TypeError("signal parameters must be a list, not " + std::string(p.type_name()));
  if (k >= p.size()) throw comun::IndexError("list index out of range");
  return p[k];
}

int periodo(const Json& p, size_t k) {
  const Json& v = parametro(p, k);
  if (!v.is_number_integer())
    throw comun::TypeError("a period must be an integer, not " + std::string(v.type_name()));
  if (v.is_number_unsigned() ? v.get<std::uint64_t>() > INT_MAX
                             : (v.get<std::int64_t>() > INT_MAX || v.get<std::int64_t>() < INT_MIN))
    throw comun::ErrorPy("OverflowError", "Python int too large to convert to C int");
  return static_cast<int>(v.get<std::int64_t>());
}

double numero(const Json& p, size_t k) { return comun::a_double(parametro(p, k)); }

// Highest (MAYOR) or lowest value of the w values ending at each index; NaN
// where fewer than w values precede or the window holds a NaN.
template <bool MAYOR>
std::vector<double> extremo_movil(std::span<const double> x, int w) {
  if (w < 0) throw comun::ValueError("window must be an integer 0 or greater");
  const auto n = static_cast<std::int64_t>(x.size());
  std::vector<double> r(x.size(), NaN);
  if (w == 0) return r;
  std::deque<std::int64_t> cola;  // indices whose values decrease (MAYOR) or increase
  std::int64_t ultimo_nan = -1;
  for (std::int64_t i = 0; i < n; ++i) {
    if (std::isnan(x[i])) {
      ultimo_nan = i;
      cola.clear();
    } else {
      while (!cola.empty() && (MAYOR ? x[cola.back()] <= x[i] : x[cola.back()] >= x[i])) cola.pop_back();
      cola.push_back(i);
    }
    while (!cola.empty() && cola.front() <= i - w) cola.pop_front();
    if (i >= w - 1 && ultimo_nan <= i - w) r[i] = x[cola.front()];
  }
  return r;
}

// Start of a run of true x (compra) and of a run of false x (venta); before
// bar 0 x counts as false.
void cambios(const std::vector<std::uint8_t>& x, Senales& s) {
  std::uint8_t antes = 0;
  for (size_t i = 0; i < x.size(); ++i) {
    s.compra[i] = x[i] && !antes;
    s.venta[i] = !x[i] && antes;
    antes = x[i];
  }
}

// A window longer than the series has no full window anywhere.
int ventana(std::span<const double> x, std::int64_t w) {
  if (w < 0) throw comun::ValueError("window must be an integer 0 or greater");
  return static_cast<int>(std::min<std::int64_t>(w, static_cast<std::int64_t>(x.size()) + 1));
}

}  // namespace

std::vector<double> maximo_movil(std::span<const double> x, std::int64_t w) {
  return extremo_movil<true>(x, ventana(x, w));
}
std::vector<double> minimo_movil(std::span<const double> x, std::int64_t w) {
  return extremo_movil<false>(x, ventana(x, w));
}

Senales senales(const Datos& D, std::string_view fam, const Json& p) {
  const auto c = D.c, h = D.h, l = D.l, o = D.o;
  const size_t n = static_cast<size_t>(D.n);
  Senales s;
  s.compra.assign(n, 0);
  s.venta.assign(n, 0);

  if (fam == "rsi") {
    const auto R = ta::RSI(c, periodo(p, 0));
    const double v = numero(p, 1), alto = 100 - v;
    for (size_t i = 1; i < n; ++i) {
      s.compra[i] = R[i - 1] < v && R[i] >= v;
      s.venta[i] = R[i - 1] > alto && R[i] <= alto;
    }
  } else if (fam == "boll") {
    const int per = periodo(p, 0);
    const double k = numero(p, 1);
    const auto [U, M, Lo] = ta::BBANDS(c, per, k, k);
    for (size_t i = 1; i < n; ++i) {
      s.compra[i] = c[i - 1] < Lo[i - 1] && c[i] >= Lo[i];
      s.venta[i] = c[i - 1] > U[i - 1] && c[i] <= U[i];
    }
  } else if (fam == "donchian") {
    // The channel of bar i ends at bar i-1: the signal bar is never part of it.
    const int per = periodo(p, 0);
    const auto alto = extremo_movil<true>(h, per), bajo = extremo_movil<false>(l, per);
    for (size_t i = 1; i < n; ++i) {
      s.compra[i] = c[i] > alto[i - 1];
      s.venta[i] = c[i] < bajo[i - 1];
    }
  } else if (fam == "ema") {
    const auto rapida = ta::EMA(c, periodo(p, 0)), lenta = ta::EMA(c, periodo(p, 1));
    std::vector<std::uint8_t> x(n);
    for (size_t i = 0; i < n; ++i) x[i] = rapida[i] > lenta[i];
    cambios(x, s);
  } else if (fam == "momento") {
    const auto roc = ta::ROC(c, periodo(p, 0));
    std::vector<std::uint8_t> x(n);
    for (size_t i = 0; i < n; ++i) x[i] = roc[i] > 0;
    cambios(x, s);
  } else if (fam == "keltner") {
    // The band width is the ATR 14 of the bars whatever the period.
    const auto E = ta::EMA(c, periodo(p, 0));
    const double m = numero(p, 1);
    for (size_t i = 1; i < n; ++i) {
      const double b = m * D.atr[i], b_antes = m * D.atr[i - 1];
      s.compra[i] = c[i] > E[i] + b && c[i - 1] <= E[i - 1] + b_antes;
      s.venta[i] = c[i] < E[i] - b && c[i - 1] >= E[i - 1] - b_antes;
    }
  } else if (fam == "interior") {
    // Bar j is inside when it lies within the range of the n bars that end two
    // bars before it; the bar after an inside bar signals when it closes out of
    // the inside bar's own range.
    const int per = periodo(p, 0);
    const auto alto = extremo_movil<true>(h, per), bajo = extremo_movil<false>(l, per);
    std::vector<std::uint8_t> dentro(n, 0);
    for (size_t j = 2; j < n; ++j) dentro[j] = h[j] < alto[j - 2] && l[j] > bajo[j - 2];
    for (size_t i = 1; i < n; ++i) {
      s.compra[i] = dentro[i - 1] && c[i] > h[i - 1];
      s.venta[i] = dentro[i - 1] && c[i] < l[i - 1];
    }
  } else {
    const auto e = ta::CDLENGULFING(o, h, l, c);
    for (size_t i = 0; i < n; ++i) {
      s.compra[i] = e[i] > 0;
      s.venta[i] = e[i] < 0;
    }
  }
  return s;
}

}  // namespace motor
