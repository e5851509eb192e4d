// Filters evaluated on a higher timeframe.
#include "generador/evaluacion.hpp"

namespace generador {

// Until the higher-timeframe candles exist, such a filter cannot be evaluated.
MascaraPtr LabGen::filtro_sup(const motor::Datos&, const Json& f) {
  throw comun::ValueError("filtro en temporalidad superior sin regla: " + comun::py_str(f.value("tf", Json())));
}

}  // namespace generador
