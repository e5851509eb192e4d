#include "flujo/interno.hpp"

namespace flujo::interno {

std::int64_t generador_lanzado = 0;

double como_float(const Json& v) {
  if (v.is_string()) return comun::py_float(v.get<std::string>());
  return comun::a_double(v);
}

const Json& valor(const Json& m, const char* k) {
  static const Json nulo = nullptr;
  if (!m.is_object()) return nulo;
  auto it = m.find(k);
  return it == m.end() ? nulo : *it;
}

std::string hora_larga() { return comun::hora_local("%d/%m/%Y %H:%M", reloj().ahora()); }

}  // namespace flujo::interno
