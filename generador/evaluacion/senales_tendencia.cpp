// Rules of the signal group "Tendencia": moving averages, directional
// movement, trailing stops and trend lines.
#include "generador/evaluacion/senales_tendencia.hpp"

#include <algorithm>
#include <array>
#include <cmath>

#include "generador/evaluacion/labgen.hpp"
#include "generador/evaluacion/senales.hpp"
#include "motor/ta.hpp"

namespace generador {

namespace {

namespace ta = motor::ta;
using motor::Datos;
using motor::Mascara;

Mascara ema(LabGen&, const Datos& D, const Json& p, int lado) { return del_motor(D, "ema", p, lado); }
Mascara momento(LabGen&, const Datos& D, const Json& p, int lado) { return del_motor(D, "momento", p, lado); }

// First bar of each run on which the three averages are in order.
Mascara medias_triple(LabGen&, const Datos& D, const Json& p, int lado) {
  const Serie A = ta::EMA(D.c, entero(p, 0)), B = ta::EMA(D.c, entero(p, 1)), C = ta::EMA(D.c, entero(p, 2));
  Mascara al(A.size());
  for (std::size_t i = 0; i < al.size(); ++i)
    al[i] = es_compra(lado) ? A[i] > B[i] && B[i] > C[i] : A[i] < B[i] && B[i] < C[i];
  return comienzos(al);
}

Mascara precio_media(LabGen&, const Datos& D, const Json& p, int lado) {
  return cruce(D.c, ta::SMA(D.c, entero(p, 0)), lado);
}

Mascara macd(LabGen&, const Datos& D, const Json& p, int lado) {
  const auto [M, G, H] = ta::MACD(D.c, entero(p, 0), entero(p, 1), 9);
  return cruce(M, G, lado);
}

Mascara di(LabGen&, const Datos& D, const Json& p, int lado) {
  const int n = entero(p, 0);
  return cruce(ta::PLUS_DI(D.h, D.l, D.c, n), ta::MINUS_DI(D.h, D.l, D.c, n), lado);
}

// The ADX rises above the level on this bar, with the side's DI ahead.
Mascara adx_sube(LabGen&, const Datos& D, const Json& p, int lado) {
  const Serie A = ta::ADX(D.h, D.l, D.c, 14), P = ta::PLUS_DI(D.h, D.l, D.c, 14), N = ta::MINUS_DI(D.h, D.l, D.c, 14);
  const double nivel = par(p, 0);
  Mascara r(A.size(), 0);
  for (std::size_t i = 1; i < r.size(); ++i)
    r[i] = A[i] > nivel && A[i - 1] <= nivel && (es_compra(lado) ? P[i] > N[i] : N[i] > P[i]);
  return r;
}

Mascara sar(LabGen&, const Datos& D, const Json& p, int lado) {
  return cruce(D.c, ta::SAR(D.h, D.l, par(p, 0) / 100, par(p, 1) / 100), lado);
}

Mascara supertrend(LabGen&, const Datos& D, const Json& p, int lado) {
  return gira(*LabGen::supertrend(D, entero(p, 0), par(p, 1) / 10), lado);
}

Mascara ichimoku(LabGen&, const Datos& D, const Json&, int lado) {
  const auto I = LabGen::ichimoku(D);
  return cruce(I->conversion, I->base, lado);
}

Mascara aroon(LabGen&, const Datos& D, const Json& p, int lado) {
  const auto [abajo, arriba] = ta::AROON(D.h, D.l, entero(p, 0));
  return cruce(arriba, abajo, lado);
}

Mascara kama(LabGen&, const Datos& D, const Json& p, int lado) {
  return cruce(D.c, ta::KAMA(D.c, entero(p, 0)), lado);
}

// The Hull average turns: its one-bar change changes sign.
Mascara hull(LabGen&, const Datos& D, const Json& p, int lado) {
  const int n = entero(p, 0);
  const int mitad = static_cast<int>(std::max<std::int64_t>(comun::floor_div(n, 2), 2));
  const int suave = static_cast<int>(std::max<std::int64_t>(comun::py_int(Json(std::sqrt(n))), 2));
  Serie x = ta::WMA(D.c, mitad);
  const Serie w = ta::WMA(D.c, n);
  for (std::size_t i = 0; i < x.size(); ++i) x[i] = 2 * x[i] - w[i];
  Serie H = ta::WMA(x, suave);
  for (std::size_t i = H.size(); i-- > 1;) H[i] -= H[i - 1];
  if (!H.empty()) H[0] = std::numeric_limits<double>::quiet_NaN();
  return gira(H, lado);
}

Mascara trix(LabGen&, const Datos& D, const Json& p, int lado) { return cruce(ta::TRIX(D.c, entero(p, 0)), 0.0, lado); }

Mascara pendiente(LabGen&, const Datos& D, const Json& p, int lado) {
  return cruce(ta::LINEARREG_SLOPE(D.c, entero(p, 0)), 0.0, lado);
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
