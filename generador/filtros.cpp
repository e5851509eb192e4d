// Rules of the filter catalogue (none yet).
#include "generador/despacho.hpp"

std::span<const generador::ReglaDeFiltro> generador::filtros_reglas() { return {}; }
