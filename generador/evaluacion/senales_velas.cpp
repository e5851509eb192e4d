// Rules of the signal group "Patrones de velas" and of the older family
// "patron": TA-Lib candle patterns read by their sign only.
#include "generador/evaluacion/senales_velas.hpp"

#include <array>
#include <string>
#include <string_view>

#include "generador/genoma/catalogo.hpp"
#include "generador/evaluacion/labgen.hpp"
#include "generador/evaluacion/senales.hpp"
#include "motor/ta.hpp"

namespace generador {

namespace {

using motor::Datos;
using motor::Mascara;
namespace ta = motor::ta;

using FuncionVela = ta::SerieEntera (*)(ta::Entrada, ta::Entrada, ta::Entrada, ta::Entrada);

template <ta::SerieEntera (*F)(ta::Entrada, ta::Entrada, ta::Entrada, ta::Entrada, double), double defecto>
ta::SerieEntera con_penetracion(ta::Entrada o, ta::Entrada h, ta::Entrada l, ta::Entrada c) {
  return F(o, h, l, c, defecto);
}

// The candle functions the tables VELAS and PATRONES name.
constexpr std::array<std::pair<std::string_view, FuncionVela>, 17> FUNCIONES{{
    {"CDLENGULFING", ta::CDLENGULFING},
    {"CDLHAMMER", ta::CDLHAMMER},
    {"CDLSHOOTINGSTAR", ta::CDLSHOOTINGSTAR},
    {"CDLMORNINGSTAR", con_penetracion<ta::CDLMORNINGSTAR, 0.3>},
    {"CDLEVENINGSTAR", con_penetracion<ta::CDLEVENINGSTAR, 0.3>},
    {"CDLMORNINGDOJISTAR", con_penetracion<ta::CDLMORNINGDOJISTAR, 0.3>},
    {"CDLEVENINGDOJISTAR", con_penetracion<ta::CDLEVENINGDOJISTAR, 0.3>},
    {"CDL3WHITESOLDIERS", ta::CDL3WHITESOLDIERS},
    {"CDL3BLACKCROWS", ta::CDL3BLACKCROWS},
    {"CDLHARAMI", ta::CDLHARAMI},
    {"CDLPIERCING", ta::CDLPIERCING},
    {"CDLDARKCLOUDCOVER", con_penetracion<ta::CDLDARKCLOUDCOVER, 0.5>},
    {"CDL3INSIDE", ta::CDL3INSIDE},
    {"CDL3OUTSIDE", ta::CDL3OUTSIDE},
    {"CDLMARUBOZU", ta::CDLMARUBOZU},
    {"CDLBELTHOLD", ta::CDLBELTHOLD},
    {"CDLKICKING", ta::CDLKICKING},
}};

// Buy where the bullish function is positive, sell where the bearish one is
// negative. A function's output is kept on D: many genomes read the same one.
Mascara por_signo(const Datos& D, std::string_view alcista, std::string_view bajista, int lado) {
  const bool compra = es_compra(lado);
  const std::string_view nombre = compra ? alcista : bajista;
  FuncionVela F = nullptr;
  for (const auto& [clave, f] : FUNCIONES)
    if (clave == nombre) F = f;
  if (!F) throw std::logic_error("candle function without an entry: " + std::string(nombre));
  const auto x =
      LabGen::m<ta::SerieEntera>(D, "senal vela " + std::string(nombre), [&] { return F(D.o, D.h, D.l, D.c); });
  Mascara r(x->size(), 0);
  for (std::size_t i = 0; i < r.size(); ++i) r[i] = compra ? (*x)[i] > 0 : (*x)[i] < 0;
  return r;
}

// One rule per row of VELAS, found by its position in the table.
template <std::size_t I>
Mascara regla_vela(LabGen&, const Datos& D, const Json&, int lado) {
  return por_signo(D, VELAS[I].largo, VELAS[I].corto, lado);
}

// The entry of PATRONES at position int(p0). A position outside the list,
// negative ones included, is refused rather than read from its other end.
Mascara patron(LabGen&, const Datos& D, const Json& p, int lado) {
  const int k = entero(p, 0);
  if (k < 0 || k >= static_cast<int>(PATRONES.size()))
    throw comun::IndexError("candle pattern " + std::to_string(k) + " is outside 0.." +
                            std::to_string(PATRONES.size() - 1));
  return por_signo(D, PATRONES[k].largo, PATRONES[k].corto, lado);
}

template <std::size_t... I>
constexpr std::array<ReglaDeSenal, sizeof...(I) + 1> reglas(std::index_sequence<I...>) {
  return {{{VELAS[I].clave, regla_vela<I>}..., {"patron", patron}}};
}

constexpr auto REGLAS = reglas(std::make_index_sequence<VELAS.size()>{});

}  // namespace

std::span<const ReglaDeSenal> senales_velas() { return REGLAS; }

}  // namespace generador
