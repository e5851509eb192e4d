// The shape of the rules of the signal and filter catalogues, one entry per
// key. Each group of the signal catalogue keeps its rules in its own file and
// hands them out as a table (senales_<group>.hpp), the filters likewise
// (filtros.hpp); the lab finds a key's rule in the union of the tables
// (regla_senal, regla_filtro). A key may have one rule only, and only
// catalogue keys (and "patron" among the candle patterns) may have one.
#pragma once

#include <string_view>

#include "comun/comun.hpp"
#include "motor/motor.hpp"

namespace generador {

using comun::Json;

class LabGen;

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

}  // namespace generador
