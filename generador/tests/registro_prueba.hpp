// The keys of a bank strategy record written by the generation loop, in file order.
#pragma once

#include <string>
#include <vector>

#include "comun/comun.hpp"

namespace registro_prueba {

inline const std::vector<std::string> CLAVES = {
    "id",     "clave",      "cartera", "hora",   "mercado",  "clase",  "tf",   "lado",
    "gen",    "tamano",     "riesgo_pct", "grupo", "reglas", "eleccion", "ciegas", "nota",
    "ranking", "generacion", "curva",  "corte",  "examen",   "reserva"};

// The keys of a map in their order.
inline std::vector<std::string> claves(const comun::Json& x) {
  std::vector<std::string> v;
  for (auto it = x.begin(); it != x.end(); ++it) v.push_back(it.key());
  return v;
}

}  // namespace registro_prueba
