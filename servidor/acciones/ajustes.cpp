#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <optional>

#include "comun/danado.hpp"
#include "rutas/rutas.hpp"
#include "servidor/acciones/acciones.hpp"
#include "servidor/acciones/sanear.hpp"

namespace servidor::acciones {

namespace {

struct Rango {
  const char* clave;
  double lo, hi;
  std::string mensaje;
};

// The settings with a range, for a computer with `procesadores` logical
// processors (0: unknown, counted as 4; more than 8 count as 8).
std::vector<Rango> rangos(unsigned procesadores) {
  unsigned m = std::min(procesadores == 0 ? 4u : procesadores, 8u);
  return {
      {"capital", 100, 100000000, "El capital va de 100 $ a 100 millones."},
      {"cpu_generador", 0.2, static_cast<double>(m),
       "Los núcleos del generador van de 0,2 a " + std::to_string(m) + "."},
      {"cpu_examinador", 0.1, 4, "Los núcleos del examinador van de 0,1 a 4."},
  };
}

}  // namespace

std::string con_puntos(double x) {
  char buf[400];
  std::snprintf(buf, sizeof buf, "%.0f", comun::py_round(x));
  std::string cifras = buf;
  size_t inicio = cifras.starts_with("-") ? 1 : 0;
  if (!std::all_of(cifras.begin() + static_cast<long>(inicio), cifras.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return cifras;  // nan, inf
  for (size_t i = cifras.size(); i > inicio + 3; i -= 3) cifras.insert(i - 3, ".");
  return cifras;
}

RespuestaAccion ajustes(const Json& peticion, const ContextoAccion& ctx) {
  auto it = peticion.find("ajustes");
  Json pedidos = Json::object();
  if (it != peticion.end() && comun::py_truthy(*it)) {
    if (!it->is_object()) throw comun::TypeError(std::string("«ajustes» tiene que ser un mapa, no ") + it->type_name());
    pedidos = *it;
  }
  Json d = Json::object();
  for (const auto& [clave, valor] : pedidos.items()) {
    auto x = numero_de(valor);
    if (!x) return {false, "Los ajustes tienen que ser números."};
    d[clave] = *x;
  }
  const auto tabla = rangos(ctx.servicios.equipo.procesadores());
  for (const auto& [clave, valor] : d.items()) {
    auto r = std::find_if(tabla.begin(), tabla.end(), [&](const Rango& x) { return clave == x.clave; });
    double v = valor.get<double>();
    if (r != tabla.end() && !(r->lo <= v && v <= r->hi)) return {false, r->mensaje};
  }
  // A damaged file is kept aside and the save starts from the defaults.
  const auto aparte = comun::apartar_danado(rutas::AJUSTES(), [](const Json& v) { return v.is_object(); });
  Json vigentes = rutas::guardar_ajustes(d);
  std::string texto = "Ajustes guardados (capital " + con_puntos(comun::a_double(vigentes.at("capital"))) +
                      " $). Se aplican en las próximas búsquedas.";
  if (aparte)
    texto += " El archivo de ajustes estaba dañado: se guarda aparte como " + aparte->filename().string() +
             " y los demás ajustes vuelven a sus valores por defecto.";
  return {true, texto};
}

}  // namespace servidor::acciones
