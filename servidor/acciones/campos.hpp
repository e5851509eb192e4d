// Reading the fields of an action's request.
#pragma once

#include <string>

#include "comun/comun.hpp"

namespace servidor::acciones {

using comun::Json;

// The value under `clave`, null when the request lacks it.
inline const Json& campo(const Json& peticion, const char* clave) {
  static const Json nulo;
  auto it = peticion.find(clave);
  return it == peticion.end() ? nulo : *it;
}

// The map under `clave`: absent or false stands for {}; any other value that
// is not a map is a TypeError.
inline Json mapa_de(const Json& peticion, const char* clave) {
  const Json& v = campo(peticion, clave);
  if (!comun::py_truthy(v)) return Json::object();
  if (!v.is_object()) throw comun::TypeError(std::string("«") + clave + "» tiene que ser un mapa, no " + v.type_name());
  return v;
}

}  // namespace servidor::acciones
