// Rules of the signal group "Ruptura": breakouts of channels, narrow bars,
// gaps, the previous New York day and the day's opening range.
#include "generador/evaluacion/senales_ruptura.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>

#include "generador/evaluacion/dias_ny.hpp"
#include "generador/evaluacion/labgen.hpp"
#include "generador/evaluacion/senales.hpp"
#include "motor/ta.hpp"

namespace generador {

namespace {

using motor::Datos;
using motor::Mascara;
namespace ta = motor::ta;

Mascara donchian(LabGen&, const Datos& D, const Json& p, int lado) { return del_motor(D, "donchian", p, lado); }
Mascara keltner(LabGen&, const Datos& D, const Json& p, int lado) { return del_motor(D, "keltner", p, lado); }
Mascara interior(LabGen&, const Datos& D, const Json& p, int lado) { return del_motor(D, "interior", p, lado); }

// The 20-bar Bollinger bands of a squeeze and whether they lay inside the
// Keltner channel of 1.5 ATR around the 20-bar EMA on one of the five bars
// before each bar (the bar itself not counted).
struct Compresion {
  Serie arriba, abajo;
  Mascara previa;
};
std::size_t peso(const Compresion& q) { return (2 * sizeof(double) + 1) * q.previa.size(); }

Compresion compresion(const Datos& D) {
  auto [U, M, L] = ta::BBANDS(D.c, 20, 2, 2);
  const Serie E = ta::EMA(D.c, 20);
  const Serie A = ta::ATR(D.h, D.l, D.c, 20);
  const std::size_t n = D.c.size();
  Mascara dentro(n, 0);
  for (std::size_t i = 0; i < n; ++i) dentro[i] = U[i] < E[i] + 1.5 * A[i] && L[i] > E[i] - 1.5 * A[i];
  // A window of five values exists from bar 4 on; moved one bar later, from bar 5.
  Mascara previa(n, 0);
  for (std::size_t i = 5; i < n; ++i)
    for (std::size_t j = i - 5; j < i; ++j)
      if (dentro[j]) {
        previa[i] = 1;
        break;
      }
  return {std::move(U), std::move(L), std::move(previa)};
}

Mascara squeeze(LabGen&, const Datos& D, const Json&, int lado) {
  const auto q = LabGen::m<Compresion>(D, "senal squeeze", [&] { return compresion(D); });
  Mascara r = es_compra(lado) ? cruza(D.c, q->arriba) : cruza(q->abajo, D.c);
  for (std::size_t i = 0; i < r.size(); ++i) r[i] = r[i] && q->previa[i];
  return r;
}

Mascara nr7(LabGen&, const Datos& D, const Json&, int lado) {
  // Narrow bars: the range is the smallest of the seven bars ending with it.
  const auto estrecha = LabGen::m<Mascara>(D, "senal nr7", [&] {
    const std::size_t n = D.c.size();
    Serie R(n);
    for (std::size_t i = 0; i < n; ++i) R[i] = D.h[i] - D.l[i];
    const Serie minimo = rmin(R, 7);
    Mascara N(n, 0);
    for (std::size_t i = 0; i < n; ++i) N[i] = R[i] <= minimo[i];
    return N;
  });
  const bool compra = es_compra(lado);
  Mascara r(D.c.size(), 0);
  for (std::size_t i = 1; i < r.size(); ++i)
    r[i] = (*estrecha)[i - 1] && (compra ? D.c[i] > D.h[i - 1] : D.c[i] < D.l[i - 1]);
  return r;
}

Mascara hueco(LabGen&, const Datos& D, const Json&, int lado) {
  const bool compra = es_compra(lado);
  Mascara r(D.c.size(), 0);
  for (std::size_t i = 1; i < r.size(); ++i) r[i] = compra ? D.o[i] > D.h[i - 1] : D.o[i] < D.l[i - 1];
  return r;
}

Mascara dia_anterior(LabGen& lab, const Datos& D, const Json&, int lado) {
  const auto d = lab.diario(D);
  return es_compra(lado) ? cruza(D.c, d->alto) : cruza(d->bajo, D.c);
}

Mascara rango_apertura(LabGen&, const Datos& D, const Json& p, int lado) {
  const std::int64_t n = entero(p, 0);
  const auto dia = dias_ny(D);
  const bool compra = es_compra(lado);
  const auto x = compra ? D.h : D.l;
  const std::size_t N = D.c.size();
  Mascara r(N, 0);
  // The bars of one New York day are consecutive, and a bar's position in its
  // day is its distance from the day's first bar. Per day: the extreme of the
  // bars at positions below n (NaN values left out), then the later bars.
  for (std::size_t ini = 0; ini < N;) {
    std::size_t fin = ini + 1;
    while (fin < N && (*dia)[fin] == (*dia)[ini]) ++fin;
    const std::size_t desde = n <= 0 ? ini : static_cast<std::size_t>(std::min<std::int64_t>(n, fin - ini)) + ini;
    double extremo = NAN;
    for (std::size_t i = ini; i < desde; ++i)
      if (!std::isnan(x[i]) && (std::isnan(extremo) || (compra ? x[i] > extremo : x[i] < extremo))) extremo = x[i];
    for (std::size_t i = std::max<std::size_t>(desde, 1); i < fin; ++i)
      r[i] = compra ? D.c[i] > extremo && D.c[i - 1] <= extremo : D.c[i] < extremo && D.c[i - 1] >= extremo;
    ini = fin;
  }
  return r;
}

constexpr ReglaDeSenal REGLAS[] = {
    {"donchian", donchian},         {"keltner", keltner}, {"squeeze", squeeze},
    {"nr7", nr7},                   {"interior", interior}, {"hueco", hueco},
    {"dia_anterior", dia_anterior}, {"rango_apertura", rango_apertura},
};

}  // namespace

std::span<const ReglaDeSenal> senales_ruptura() { return REGLAS; }

}  // namespace generador
