// Rules of the signal group "Volumen". A market without volume has all
// volumes 0: the rules that compare a bar's volume with its average never fire
// there.
#include "generador/evaluacion/despacho.hpp"
#include "generador/evaluacion/indicadores_compartidos.hpp"
#include "generador/evaluacion/senales_volumen.hpp"

#include "generador/evaluacion/labgen.hpp"
#include "generador/evaluacion/senales.hpp"
#include "motor/ta.hpp"

namespace generador {

namespace {

using motor::Datos;
using motor::Mascara;
namespace ta = motor::ta;

Mascara obv(LabGen&, const Datos& D, const Json& p, int lado) {
  const auto B = LabGen::m<Serie>(D, "senal obv", [&] { return ta::OBV(D.c, D.v); });
  const int n = entero(p, 0);
  return cruce(*B, *compartidos::serie(D, compartidos::con("obv ema", n), [&] { return ta::EMA(*B, n); }), lado);
}

Mascara mfi(LabGen&, const Datos& D, const Json& p, int lado) {
  // The filters' "mfi 14" too.
  const int n = entero(p, 0);
  const auto X = compartidos::serie(D, compartidos::con("mfi", n), [&] { return ta::MFI(D.h, D.l, D.c, D.v, n); });
  const double nivel = par(p, 1);
  return sale_de_zona(*X, nivel, 100 - nivel, lado);
}

// Bars whose volume is strictly above `veces` times the 20-bar simple average
// of volume, the bar itself included in the average.
Mascara volumen_alto(const Datos& D, double veces) {
  const auto media = LabGen::m<Serie>(D, "senal sma volumen 20", [&] { return ta::SMA(D.v, 20); });
  Mascara r(D.v.size(), 0);
  for (std::size_t i = 0; i < r.size(); ++i) r[i] = D.v[i] > veces * (*media)[i];
  return r;
}

// The close breaks strictly beyond the extreme of the int(p0) bars before the
// bar, on high volume (p1 tenths of the average).
Mascara ruptura_volumen(LabGen&, const Datos& D, const Json& p, int lado) {
  const double ventana = static_cast<double>(entero(p, 0));
  const Mascara alto = volumen_alto(D, par(p, 1) / 10);
  const bool compra = es_compra(lado);
  const Serie X = ant(compra ? *compartidos::maximos(D, ventana) : *compartidos::minimos(D, ventana));
  Mascara r(D.c.size(), 0);
  for (std::size_t i = 0; i < r.size(); ++i) r[i] = alto[i] && (compra ? D.c[i] > X[i] : D.c[i] < X[i]);
  return r;
}

// A bar closing above (buy) or below (sell) its open on high volume (p0
// tenths of the average).
Mascara vela_volumen(LabGen&, const Datos& D, const Json& p, int lado) {
  Mascara r = volumen_alto(D, par(p, 0) / 10);
  const bool compra = es_compra(lado);
  for (std::size_t i = 0; i < r.size(); ++i) r[i] = r[i] && (compra ? D.c[i] > D.o[i] : D.c[i] < D.o[i]);
  return r;
}

// The Chaikin oscillator (fast 3, slow 10) crossing zero.
Mascara chaikin(LabGen&, const Datos& D, const Json&, int lado) {
  const auto A = LabGen::m<Serie>(D, "senal adosc 3 10", [&] { return ta::ADOSC(D.h, D.l, D.c, D.v, 3, 10); });
  return cruce(*A, 0.0, lado);
}

// The close crossing the New York day's volume-weighted average price.
Mascara vwap(LabGen& lab, const Datos& D, const Json&, int lado) { return cruce(D.c, *lab.vwap(D), lado); }

constexpr ReglaDeSenal REGLAS[] = {
    {"obv", obv},         {"mfi", mfi},         {"ruptura_volumen", ruptura_volumen},
    {"vela_volumen", vela_volumen}, {"chaikin", chaikin}, {"vwap", vwap},
};

}  // namespace

std::span<const ReglaDeSenal> senales_volumen() { return REGLAS; }

}  // namespace generador
