// The rules of the signal and filter catalogues, one entry per key. Each group
// of the catalogue keeps its rules in its own file and hands them out as a
// table; the lab finds a key's rule in the union of the tables. A key may have
// one rule only, and only catalogue keys (and "patron" among the candle
// patterns) may have one.
#pragma once

#include <span>
#include <string_view>

#include "generador/evaluacion/estrategia.hpp"
#include "generador/evaluacion/dias_ny.hpp"
#include "generador/evaluacion/ejecucion.hpp"
#include "generador/evaluacion/labgen.hpp"

namespace generador {

// The mask of a signal on side `lado` (> 0 buys, else sells) with the
// genome's parameter list `p`, over the bars of D: a new array of D.n elements.
using ReglaSenal = motor::Mascara (*)(LabGen& lab, const motor::Datos& D, const Json& p, int lado);
// The mask of one genome filter `f` over the bars of D.
using ReglaFiltro = motor::Mascara (*)(LabGen& lab, const motor::Datos& D, const Json& f);

struct ReglaDeSenal {
  std::string_view clave;
  ReglaSenal regla;
};
struct ReglaDeFiltro {
  std::string_view clave;
  ReglaFiltro regla;
};

// The rules of each group of the signal catalogue, each in its own file
// (senales_<group>.cpp).
std::span<const ReglaDeSenal> senales_tendencia();
std::span<const ReglaDeSenal> senales_osciladores();
std::span<const ReglaDeSenal> senales_ruptura();
std::span<const ReglaDeSenal> senales_niveles();
std::span<const ReglaDeSenal> senales_velas();  // with "patron"
std::span<const ReglaDeSenal> senales_grafico();
std::span<const ReglaDeSenal> senales_volumen();
// The rules of the filter catalogue (filtros.cpp).
std::span<const ReglaDeFiltro> filtros_reglas();

// The rule of a key, or null when it has none. A table that repeats a key or
// holds one outside the catalogue is a logic_error on first use.
ReglaSenal regla_senal(std::string_view fam);
ReglaFiltro regla_filtro(std::string_view t);

}  // namespace generador
