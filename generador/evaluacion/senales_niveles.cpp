// Rules of the signal group "Fibonacci y niveles": retracements of the last
// impulse and the previous New York day's pivot levels.
#include "generador/evaluacion/senales_niveles.hpp"

#include <algorithm>
#include <string>

#include "generador/genoma/catalogo.hpp"
#include "generador/evaluacion/despacho.hpp"
#include "generador/evaluacion/indicadores_compartidos.hpp"
#include "generador/evaluacion/labgen.hpp"
#include "generador/evaluacion/senales.hpp"

namespace generador {

namespace {

using motor::Datos;
using motor::Mascara;

// The level of FIB at position int(p1). A position outside the table,
// negative ones included, is refused rather than read from its other end.
double nivel_fib(const Json& p) {
  const int k = entero(p, 1);
  if (k < 0 || k >= static_cast<int>(FIB.size()))
    throw comun::IndexError("Fibonacci level " + std::to_string(k) + " is outside 0.." +
                            std::to_string(FIB.size() - 1));
  return FIB[k];
}

// The impulse test I and the retracement level F of one side. The n bars
// before each bar are split into an older window (n - k bars) and a recent one
// (the k bars just before it); k = max(n div 2, 2).
struct Retroceso {
  Mascara impulso;
  Serie nivel;
};

Retroceso retroceso(const Datos& D, const Json& p, int lado) {
  const std::int64_t n = entero(p, 0);
  const double f = nivel_fib(p);
  const std::int64_t k = std::max<std::int64_t>(comun::floor_div(n, 2), 2);
  const std::size_t N = D.c.size();
  // Highest high and lowest low of the older window (H1, L1) and of the
  // recent one (H2, L2).
  const Serie H1 = ant(*compartidos::maximos(D, static_cast<double>(n - k)), k + 1);
  const Serie L1 = ant(*compartidos::minimos(D, static_cast<double>(n - k)), k + 1);
  const Serie H2 = ant(*compartidos::maximos(D, static_cast<double>(k)));
  const Serie L2 = ant(*compartidos::minimos(D, static_cast<double>(k)));
  Retroceso r{Mascara(N, 0), Serie(N)};
  if (es_compra(lado)) {
    // An upward impulse: a higher low and a higher high in the recent window;
    // the level retraces f of the move from the older low to the recent high.
    for (std::size_t i = 0; i < N; ++i) {
      r.impulso[i] = L1[i] < L2[i] && H2[i] > H1[i];
      r.nivel[i] = H2[i] - f * (H2[i] - L1[i]);
    }
  } else {
    // A downward impulse: a lower high and a lower low; the level retraces f
    // of the move from the older high to the recent low.
    for (std::size_t i = 0; i < N; ++i) {
      r.impulso[i] = H1[i] > H2[i] && L2[i] < L1[i];
      r.nivel[i] = L2[i] + f * (H1[i] - L2[i]);
    }
  }
  return r;
}

// The bar reaches the level and turns away from it: for a buy its low reaches
// F and it closes above F and above its open.
Mascara fib_rebote(LabGen&, const Datos& D, const Json& p, int lado) {
  const Retroceso x = retroceso(D, p, lado);
  const bool compra = es_compra(lado);
  Mascara r(D.c.size(), 0);
  for (std::size_t i = 0; i < r.size(); ++i) {
    const double F = x.nivel[i];
    r[i] = x.impulso[i] && (compra ? D.l[i] <= F && D.c[i] > F && D.c[i] > D.o[i]
                                   : D.h[i] >= F && D.c[i] < F && D.c[i] < D.o[i]);
  }
  return r;
}

// The close crosses the level back in the direction of the impulse.
Mascara fib_ruptura(LabGen&, const Datos& D, const Json& p, int lado) {
  const Retroceso x = retroceso(D, p, lado);
  Mascara r = cruce(D.c, x.nivel, lado);
  for (std::size_t i = 0; i < r.size(); ++i) r[i] = r[i] && x.impulso[i];
  return r;
}

// The close crosses the previous day's pivot (p0 = 0) or, otherwise, its
// first resistance (buy) or first support (sell).
Mascara pivote(LabGen& lab, const Datos& D, const Json& p, int lado) {
  const bool centro = entero(p, 0) == 0;
  const auto d = lab.diario(D);
  const bool compra = es_compra(lado);
  Serie V(D.c.size());
  for (std::size_t i = 0; i < V.size(); ++i) {
    const double P = (d->alto[i] + d->bajo[i] + d->cierre[i]) / 3;
    V[i] = centro ? P : compra ? 2 * P - d->bajo[i] : 2 * P - d->alto[i];
  }
  return cruce(D.c, V, lado);
}

constexpr ReglaDeSenal REGLAS[] = {
    {"fib_rebote", fib_rebote},
    {"fib_ruptura", fib_ruptura},
    {"pivote", pivote},
};

}  // namespace

std::span<const ReglaDeSenal> senales_niveles() { return REGLAS; }

}  // namespace generador
