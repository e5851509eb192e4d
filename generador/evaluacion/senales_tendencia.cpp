// Rules of the signal group "Tendencia": moving averages, directional
// movement, trailing stops and trend lines.
#include "generador/evaluacion/senales_tendencia.hpp"

#include <algorithm>
#include <array>
#include <cmath>

#include "generador/evaluacion/indicadores_compartidos.hpp"
#include "generador/evaluacion/labgen.hpp"
#include "generador/evaluacion/senales.hpp"
#include "motor/ta.hpp"

namespace generador {

namespace {

namespace ta = motor::ta;
using motor::Datos;
using motor::Mascara;
using compartidos::con;
using compartidos::serie;

Mascara ema(LabGen&, const Datos& D, const Json& p, int lado) { return del_motor(D, "ema", p, lado); }
Mascara momento(LabGen&, const Datos& D, const Json& p, int lado) { return del_motor(D, "momento", p, lado); }

// First bar of each run on which the three averages are in order.
Mascara medias_triple(LabGen&, const Datos& D, const Json& p, int lado) {
  const auto pa = compartidos::ema(D, entero(p, 0));
  const auto pb = compartidos::ema(D, entero(p, 1));
  const auto pc = compartidos::ema(D, entero(p, 2));
  const Serie &A = *pa, &B = *pb, &C = *pc;
  Mascara al(A.size());
  for (std::size_t i = 0; i < al.size(); ++i)
    al[i] = es_compra(lado) ? A[i] > B[i] && B[i] > C[i] : A[i] < B[i] && B[i] < C[i];
  return comienzos(al);
}

Mascara precio_media(LabGen&, const Datos& D, const Json& p, int lado) {
  const int n = entero(p, 0);
  return cruce(D.c, *serie(D, con("sma", n), [&] { return ta::SMA(D.c, n); }), lado);
}

Mascara macd(LabGen&, const Datos& D, const Json& p, int lado) {
  const int a = entero(p, 0), b = entero(p, 1);
  const auto L = compartidos::dos(D, "macd " + std::to_string(a) + " " + std::to_string(b) + " 9", [&] {
    auto [M, G, H] = ta::MACD(D.c, a, b, 9);
    return compartidos::DosSeries{std::move(M), std::move(G)};
  });
  return cruce(L->a, L->b, lado);
}

Mascara di(LabGen&, const Datos& D, const Json& p, int lado) {
  const int n = entero(p, 0);
  const auto mas = serie(D, con("+di", n), [&] { return ta::PLUS_DI(D.h, D.l, D.c, n); });
  const auto menos = serie(D, con("-di", n), [&] { return ta::MINUS_DI(D.h, D.l, D.c, n); });
  return cruce(*mas, *menos, lado);
}

// The ADX rises above the level on this bar, with the side's DI ahead.
Mascara adx_sube(LabGen&, const Datos& D, const Json& p, int lado) {
  const auto pa = serie(D, "adx 14", [&] { return ta::ADX(D.h, D.l, D.c, 14); });
  const auto pp = serie(D, "+di 14", [&] { return ta::PLUS_DI(D.h, D.l, D.c, 14); });
  const auto pn = serie(D, "-di 14", [&] { return ta::MINUS_DI(D.h, D.l, D.c, 14); });
  const Serie &A = *pa, &P = *pp, &N = *pn;
  const double nivel = par(p, 0);
  Mascara r(A.size(), 0);
  for (std::size_t i = 1; i < r.size(); ++i)
    r[i] = A[i] > nivel && A[i - 1] <= nivel && (es_compra(lado) ? P[i] > N[i] : N[i] > P[i]);
  return r;
}

Mascara sar(LabGen&, const Datos& D, const Json& p, int lado) {
  const double a = par(p, 0) / 100, m = par(p, 1) / 100;
  const auto S = serie(D, "sar " + comun::py_repr(a) + " " + comun::py_repr(m), [&] { return ta::SAR(D.h, D.l, a, m); });
  return cruce(D.c, *S, lado);
}

Mascara supertrend(LabGen&, const Datos& D, const Json& p, int lado) {
  return gira(*LabGen::supertrend(D, entero(p, 0), par(p, 1) / 10), lado);
}

Mascara ichimoku(LabGen&, const Datos& D, const Json&, int lado) {
  const auto I = LabGen::ichimoku(D);
  return cruce(I->conversion, I->base, lado);
}

Mascara aroon(LabGen&, const Datos& D, const Json& p, int lado) {
  const int n = entero(p, 0);
  const auto A = compartidos::dos(D, con("aroon", n), [&] {
    auto [abajo, arriba] = ta::AROON(D.h, D.l, n);
    return compartidos::DosSeries{std::move(abajo), std::move(arriba)};
  });
  return cruce(A->b, A->a, lado);
}

Mascara kama(LabGen&, const Datos& D, const Json& p, int lado) {
  const int n = entero(p, 0);
  return cruce(D.c, *serie(D, con("kama", n), [&] { return ta::KAMA(D.c, n); }), lado);
}

// The Hull average turns: its one-bar change changes sign.
Mascara hull(LabGen&, const Datos& D, const Json& p, int lado) {
  const int n = entero(p, 0);
  const auto H = serie(D, con("hull cambio", n), [&] {
    const int mitad = static_cast<int>(std::max<std::int64_t>(comun::floor_div(n, 2), 2));
    const int suave = static_cast<int>(std::max<std::int64_t>(comun::py_int(Json(std::sqrt(n))), 2));
    Serie x = ta::WMA(D.c, mitad);
    const Serie w = ta::WMA(D.c, n);
    for (std::size_t i = 0; i < x.size(); ++i) x[i] = 2 * x[i] - w[i];
    Serie h = ta::WMA(x, suave);
    for (std::size_t i = h.size(); i-- > 1;) h[i] -= h[i - 1];
    if (!h.empty()) h[0] = std::numeric_limits<double>::quiet_NaN();
    return h;
  });
  return gira(*H, lado);
}

Mascara trix(LabGen&, const Datos& D, const Json& p, int lado) {
  const int n = entero(p, 0);
  return cruce(*serie(D, con("trix", n), [&] { return ta::TRIX(D.c, n); }), 0.0, lado);
}

Mascara pendiente(LabGen&, const Datos& D, const Json& p, int lado) {
  const int n = entero(p, 0);
  return cruce(*serie(D, con("pendiente", n), [&] { return ta::LINEARREG_SLOPE(D.c, n); }), 0.0, lado);
}

constexpr std::array<ReglaDeSenal, 15> REGLAS{{
    {"ema", ema},
    {"medias_triple", medias_triple},
    {"precio_media", precio_media},
    {"macd", macd},
    {"di", di},
    {"adx_sube", adx_sube},
    {"sar", sar},
    {"supertrend", supertrend},
    {"ichimoku", ichimoku},
    {"aroon", aroon},
    {"kama", kama},
    {"hull", hull},
    {"trix", trix},
    {"pendiente", pendiente},
    {"momento", momento},
}};

}  // namespace

std::span<const ReglaDeSenal> senales_tendencia() { return REGLAS; }

}  // namespace generador
