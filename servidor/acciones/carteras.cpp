#include "servidor/acciones/carteras.hpp"

#include <algorithm>
#include <cmath>
#include <mutex>
#include <optional>

#include "generador/generador.hpp"
#include "servidor/acciones/campos.hpp"
#include "servidor/acciones/sanear.hpp"
#include "servidor/estado/carteras.hpp"
#include "servidor/estado/flujos.hpp"
#include "servidor/estado/globales.hpp"

namespace servidor::acciones {

namespace {

namespace fs = std::filesystem;

// Held from the one-build check to the start of the task, so two requests at
// once never start two builds.
std::mutex cerrojo;

// A list value of the request: absent or false stands for []; any other value
// that is not a list is a TypeError.
Json lista_de(const Json& v, const char* clave) {
  if (!comun::py_truthy(v)) return Json::array();
  if (!v.is_array()) throw comun::TypeError(std::string("«") + clave + "» tiene que ser una lista, no " + v.type_name());
  return v;
}

// The chosen strategy ids in the order received, duplicates kept: each taken as
// text and kept when it is "G" or "g" and one or more digits, upper-cased.
Json ids_de(const Json& v) {
  Json ids = Json::array();
  for (const Json& x : lista_de(v, "ids")) {
    std::string s = comun::py_str(x);
    if (s.size() < 2 || (s[0] != 'G' && s[0] != 'g')) continue;
    if (!std::all_of(s.begin() + 1, s.end(), [](char c) { return c >= '0' && c <= '9'; })) continue;
    s[0] = 'G';
    ids.push_back(s);
  }
  return ids;
}

// The build request as the task reads it; nullopt when a number or a list of
// the user's request cannot be read.
std::optional<Json> peticion_de(const Json& p, const Json& ids) {
  Json r = Json::object();
  r["ids"] = ids;
  const Json& max_n = campo(p, "max_n");
  if (!comun::py_truthy(max_n)) {
    r["max_n"] = 4;
  } else {
    auto n = entero_de(max_n, 2, 10);
    if (!n) return std::nullopt;
    r["max_n"] = *n;
  }
  double corr = 0.5;
  if (p.contains("max_corr")) {
    auto x = valor_real(p["max_corr"]);
    if (!x) return std::nullopt;
    corr = std::isnan(*x) ? 1.0 : std::clamp(*x, -1.0, 1.0);
  }
  r["max_corr"] = corr;
  const Json& objetivo = campo(p, "objetivo");
  const bool conocido = objetivo == "sharpe" || objetivo == "ret_dd" || objetivo == "estabilidad" || objetivo == "anual";
  r["objetivo"] = conocido ? objetivo : Json("sharpe");
  r["pesos"] = campo(p, "pesos") == "volatilidad" ? "volatilidad" : "iguales";
  const Json& obligatorias = campo(p, "obligatorias");
  if (comun::py_truthy(obligatorias) && !obligatorias.is_array()) return std::nullopt;
  Json ob = Json::array();
  for (const Json& x : lista_de(obligatorias, "obligatorias"))
    if (std::find(ids.begin(), ids.end(), x) != ids.end()) ob.push_back(x);
  r["obligatorias"] = std::move(ob);
  return r;
}

fs::path archivo(const std::string& n, const char* ext) { return estado().CARTERAS / (n + "." + ext); }

}  // namespace

std::string nombre_cartera(const Json& nombre, double ahora) {
  const std::string n = nombre_flujo(nombre);
  return n.empty() ? comun::hora_local("cartera_%d%m_%H%M", ahora) : n;
}

RespuestaAccion cartera_construir(const Json& peticion, const ContextoAccion& ctx) {
  const ServiciosTareas& t = ctx.servicios.tareas;
  std::lock_guard<std::mutex> g(cerrojo);
  const Json p = mapa_de(peticion, "peticion");
  const std::string n = nombre_cartera(campo(peticion, "nombre"), comun::ahora());
  const Json ids = ids_de(campo(p, "ids"));
  if (ids.size() < 2) return {false, "Elige al menos dos estrategias."};
  if (!cartera_en_marcha(t).empty()) return {false, "Ya se está construyendo una cartera: espera a que acabe."};
  const auto pedida = peticion_de(p, ids);
  if (!pedida) return {false, "Algún número no es válido."};
  fs::create_directories(estado().CARTERAS);
  const fs::path ruta = archivo(n, "peticion.json");
  generador::escribir(ruta, *pedida);
  t.lanzar("cartera", "cartera", {ruta.string(), archivo(n, "json").string()});
  return {true, "Construyendo la cartera «" + n + "»: unos segundos (la primera vez, hasta un par de minutos)."};
}

RespuestaAccion cartera_borrar(const Json& peticion, const ContextoAccion&) {
  // An empty name names no portfolio: nothing is removed for it.
  const std::string n = nombre_flujo(campo(peticion, "nombre"));
  if (!n.empty())
    for (const char* ext : {"json", "peticion.json"}) fs::remove(archivo(n, ext));
  return {true, "Cartera «" + n + "» borrada."};
}

}  // namespace servidor::acciones
