// Rules of the signal group "Osciladores": an oscillator leaves the zone
// beyond a level (the level itself counts as outside).
#include "generador/evaluacion/senales_osciladores.hpp"

#include <array>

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

Mascara rsi(LabGen&, const Datos& D, const Json& p, int lado) { return del_motor(D, "rsi", p, lado); }
Mascara boll(LabGen&, const Datos& D, const Json& p, int lado) { return del_motor(D, "boll", p, lado); }

Mascara stochrsi(LabGen&, const Datos& D, const Json& p, int lado) {
  const int n = entero(p, 0);
  const auto K = serie(D, con("stochrsi k", n), [&] { return std::get<0>(ta::STOCHRSI(D.c, n, 5, 3)); });
  const double v = par(p, 1);
  return sale_de_zona(*K, v, 100 - v, lado);
}

Mascara estocastico(LabGen&, const Datos& D, const Json& p, int lado) {
  // The slow %K of the filters' "estoc" too.
  const int n = entero(p, 0);
  const auto K = serie(D, con("estoc", n),
                       [&] { return std::get<0>(ta::STOCH(D.h, D.l, D.c, n, 3, TA_MAType_SMA, 3, TA_MAType_SMA)); });
  const double v = par(p, 1);
  return sale_de_zona(*K, v, 100 - v, lado);
}

Mascara cci(LabGen&, const Datos& D, const Json& p, int lado) {
  const int n = entero(p, 0);
  const auto X = serie(D, con("cci", n), [&] { return ta::CCI(D.h, D.l, D.c, n); });
  const double v = par(p, 1);
  return sale_de_zona(*X, -v, v, lado);
}

// %R runs from -100 to 0.
Mascara williams(LabGen&, const Datos& D, const Json& p, int lado) {
  const int n = entero(p, 0);
  const auto W = serie(D, con("willr", n), [&] { return ta::WILLR(D.h, D.l, D.c, n); });
  const double v = par(p, 1);
  return sale_de_zona(*W, -100 + v, -v, lado);
}

Mascara ultosc(LabGen&, const Datos& D, const Json& p, int lado) {
  const double v = par(p, 0);
  return sale_de_zona(*serie(D, "ultosc 7 14 28", [&] { return ta::ULTOSC(D.h, D.l, D.c); }), v, 100 - v, lado);
}

Mascara cmo(LabGen&, const Datos& D, const Json& p, int lado) {
  const int n = entero(p, 0);
  const auto X = serie(D, con("cmo", n), [&] { return ta::CMO(D.c, n); });
  const double v = par(p, 1);
  return sale_de_zona(*X, -v, v, lado);
}

constexpr std::array<ReglaDeSenal, 8> REGLAS{{
    {"rsi", rsi},
    {"stochrsi", stochrsi},
    {"estocastico", estocastico},
    {"cci", cci},
    {"williams", williams},
    {"ultosc", ultosc},
    {"cmo", cmo},
    {"boll", boll},
}};

}  // namespace

std::span<const ReglaDeSenal> senales_osciladores() { return REGLAS; }

}  // namespace generador
