// Reading the bank folder's JSON files; a file that cannot be read where a
// write follows is reported on the standard error stream, apart from the
// reports that tasks write on their standard output.

#include "generador/banco/leer.hpp"

#include <iostream>
#include <string>

namespace generador {

namespace {

void avisar(const std::string& linea) { std::cerr << linea << std::endl; }

}  // namespace

Json leer(const std::filesystem::path& ruta, const Json& defecto) { return comun::leer_json_o(ruta, defecto); }

Json leer_estricto(const std::filesystem::path& ruta, const Json& defecto) {
  try {
    return comun::leer_json_estricto(ruta, defecto);
  } catch (const std::exception& e) {
    avisar("(no se pudo leer " + ruta.string() + ": " + comun::texto_error(e) + ")");
    throw;
  }
}

Json leer_de_tipo(const std::filesystem::path& ruta, const Json& defecto) {
  Json v = leer_estricto(ruta, defecto);
  if (v.type() != defecto.type()) {
    std::string falta = defecto.is_array() ? "una lista" : "un mapa";
    avisar("(no se pudo leer " + ruta.string() + ": no contiene " + falta + ")");
    throw comun::ValueError("'" + ruta.string() + "' does not hold " +
                            (defecto.is_array() ? "a list" : "a map"));
  }
  return v;
}

}  // namespace generador
