// Buy and sell masks of the engine's own signal families. Each family is a few
// whole-series steps; a comparison with NaN is false, so bars without enough
// history carry no signal.
#include <algorithm>
#include <climits>
#include <cmath>
#include <limits>
#include <string>

#include "motor/indicadores.hpp"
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
// where fewer than w values precede or the window holds a NaN. The candidates
// (indices whose values decrease for MAYOR, increase otherwise) sit in a ring
// of min(w, n) + 1 slots: a window holds at most w of them, plus the one just
// pushed before the oldest leaves.
template <bool MAYOR>
std::vector<double> extremo_movil(std::span<const double> x, int w) {
  if (w < 0) throw comun::ValueError("window must be an integer 0 or greater");
  const auto n = static_cast<std::int64_t>(x.size());
  std::vector<double> r(x.size(), NaN);
  if (w == 0 || n == 0) return r;
  const std::int64_t cap = std::min<std::int64_t>(w, n) + 1;
  std::vector<std::int64_t> anillo(static_cast<std::size_t>(cap));
  std::int64_t* q = anillo.data();
  const double* v = x.data();
  double* out = r.data();
  std::int64_t cabeza = 0, cuenta = 0;  // slot of the oldest candidate, candidates held
  // Slot k places after the oldest (k < cap).
  auto slot = [&](std::int64_t k) { return cabeza + k < cap ? cabeza + k : cabeza + k - cap; };
  std::int64_t ultimo_nan = -1;
  for (std::int64_t i = 0; i < n; ++i) {
    const double xi = v[i];
    if (std::isnan(xi)) {
      ultimo_nan = i;
      cuenta = 0;
    } else {
      while (cuenta > 0 && (MAYOR ? v[q[slot(cuenta - 1)]] <= xi : v[q[slot(cuenta - 1)]] >= xi)) --cuenta;
      q[slot(cuenta)] = i;
      ++cuenta;
    }
    while (cuenta > 0 && q[cabeza] <= i - w) {
      cabeza = cabeza + 1 == cap ? 0 : cabeza + 1;
      --cuenta;
    }
    if (i >= w - 1 && ultimo_nan <= i - w) out[i] = v[q[cabeza]];
  }
  return r;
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

Indicadores::SerieP Indicadores::ema(const Datos& D, int n) const {
  return std::make_shared<const std::vector<double>>(ta::EMA(D.c, n));
}
Indicadores::SerieP Indicadores::rsi(const Datos& D, int n) const {
  return std::make_shared<const std::vector<double>>(ta::RSI(D.c, n));
}
Indicadores::SerieP Indicadores::roc(const Datos& D, int n) const {
  return std::make_shared<const std::vector<double>>(ta::ROC(D.c, n));
}
std::shared_ptr<const Indicadores::Bandas> Indicadores::bandas(const Datos& D, int n, double k) const {
  auto [U, M, L] = ta::BBANDS(D.c, n, k, k);
  return std::make_shared<const Bandas>(Bandas{std::move(U), std::move(M), std::move(L)});
}
Indicadores::SerieP Indicadores::maximos(const Datos& D, std::int64_t n) const {
  return std::make_shared<const std::vector<double>>(maximo_movil(D.h, n));
}
Indicadores::SerieP Indicadores::minimos(const Datos& D, std::int64_t n) const {
  return std::make_shared<const std::vector<double>>(minimo_movil(D.l, n));
}
std::shared_ptr<const std::vector<int>> Indicadores::envolvente(const Datos& D) const {
  return std::make_shared<const std::vector<int>>(ta::CDLENGULFING(D.o, D.h, D.l, D.c));
}

const Indicadores& Indicadores::propios() {
  static const Indicadores propia;
  return propia;
}

Senales senales(const Datos& D, std::string_view fam, const Json& p) {
  return senales(D, fam, p, Indicadores::propios());
}

namespace {

// Fills the asked sides from bar `desde` on: compra(i) and venta(i) give bar
// i's value. The loops write through raw pointers so that the byte stores
// cannot make the compiler read the inputs' addresses again every bar.
template <class C, class V>
void llenar(Senales& s, Lados q, std::size_t desde, std::size_t n, C compra, V venta) {
  if (q != Lados::venta) {
    s.compra.assign(n, 0);
    std::uint8_t* r = s.compra.data();
    for (std::size_t i = desde; i < n; ++i) r[i] = compra(i);
  }
  if (q != Lados::compra) {
    s.venta.assign(n, 0);
    std::uint8_t* r = s.venta.data();
    for (std::size_t i = desde; i < n; ++i) r[i] = venta(i);
  }
}

// Start of a run of true x (compra) and of a run of false x (venta); before
// bar 0 x counts as false.
void cambios(const std::vector<std::uint8_t>& x, Senales& s, Lados q) {
  const std::uint8_t* v = x.data();
  llenar(s, q, 0, x.size(), [v](std::size_t i) { return v[i] && !(i > 0 && v[i - 1]); },
         [v](std::size_t i) { return !v[i] && i > 0 && v[i - 1]; });
}

}  // namespace

Senales senales(const Datos& D, std::string_view fam, const Json& p, const Indicadores& ind, Lados q) {
  const double *c = D.c.data(), *h = D.h.data(), *l = D.l.data();
  const size_t n = static_cast<size_t>(D.n);
  Senales s;
  // Comparisons are joined with & rather than &&: no branch per bar, and a
  // NaN still makes each of them false.
  if (fam == "rsi") {
    const auto Rp = ind.rsi(D, periodo(p, 0));
    const double v = numero(p, 1), alto = 100 - v;
    const double* R = Rp->data();
    llenar(s, q, 1, n, [=](size_t i) { return (R[i - 1] < v) & (R[i] >= v); },
           [=](size_t i) { return (R[i - 1] > alto) & (R[i] <= alto); });
  } else if (fam == "boll") {
    const int per = periodo(p, 0);
    const double k = numero(p, 1);
    const auto B = ind.bandas(D, per, k);
    const double *U = B->arriba.data(), *Lo = B->abajo.data();
    llenar(s, q, 1, n, [=](size_t i) { return (c[i - 1] < Lo[i - 1]) & (c[i] >= Lo[i]); },
           [=](size_t i) { return (c[i - 1] > U[i - 1]) & (c[i] <= U[i]); });
  } else if (fam == "donchian") {
    // The channel of bar i ends at bar i-1: the signal bar is never part of it.
    const int per = periodo(p, 0);
    const auto Ap = ind.maximos(D, per), Bp = ind.minimos(D, per);
    const double *alto = Ap->data(), *bajo = Bp->data();
    llenar(s, q, 1, n, [=](size_t i) { return c[i] > alto[i - 1]; }, [=](size_t i) { return c[i] < bajo[i - 1]; });
  } else if (fam == "ema") {
    const int a = periodo(p, 0);
    const auto rapida = ind.ema(D, a);
    const auto lenta = ind.ema(D, periodo(p, 1));
    std::vector<std::uint8_t> x(n);
    const double *r = rapida->data(), *le = lenta->data();
    for (size_t i = 0; i < n; ++i) x[i] = r[i] > le[i];
    cambios(x, s, q);
  } else if (fam == "momento") {
    const auto roc = ind.roc(D, periodo(p, 0));
    std::vector<std::uint8_t> x(n);
    const double* r = roc->data();
    for (size_t i = 0; i < n; ++i) x[i] = r[i] > 0;
    cambios(x, s, q);
  } else if (fam == "keltner") {
    // The band width is the ATR 14 of the bars whatever the period.
    const auto Ep = ind.ema(D, periodo(p, 0));
    const double m = numero(p, 1);
    const double *E = Ep->data(), *atr = D.atr.data();
    llenar(s, q, 1, n,
           [=](size_t i) { return (c[i] > E[i] + m * atr[i]) & (c[i - 1] <= E[i - 1] + m * atr[i - 1]); },
           [=](size_t i) { return (c[i] < E[i] - m * atr[i]) & (c[i - 1] >= E[i - 1] - m * atr[i - 1]); });
  } else if (fam == "interior") {
    // Bar j is inside when it lies within the range of the n bars that end two
    // bars before it; the bar after an inside bar signals when it closes out of
    // the inside bar's own range.
    const int per = periodo(p, 0);
    const auto Ap = ind.maximos(D, per), Bp = ind.minimos(D, per);
    const double *alto = Ap->data(), *bajo = Bp->data();
    std::vector<std::uint8_t> dentro(n, 0);
    for (size_t j = 2; j < n; ++j) dentro[j] = (h[j] < alto[j - 2]) & (l[j] > bajo[j - 2]);
    const std::uint8_t* d = dentro.data();
    llenar(s, q, 1, n, [=](size_t i) { return d[i - 1] & (c[i] > h[i - 1]); },
           [=](size_t i) { return d[i - 1] & (c[i] < l[i - 1]); });
  } else {
    const auto ep = ind.envolvente(D);
    const int* e = ep->data();
    llenar(s, q, 0, n, [=](size_t i) { return e[i] > 0; }, [=](size_t i) { return e[i] < 0; });
  }
  return s;
}

}  // namespace motor
