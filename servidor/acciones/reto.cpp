#include "servidor/acciones/reto.hpp"

#include <cmath>
#include <mutex>
#include <optional>

#include "generador/generador.hpp"
#include "servidor/acciones/campos.hpp"
#include "servidor/acciones/sanear.hpp"
#include "servidor/estado/globales.hpp"

namespace servidor::acciones {

namespace {

constexpr std::size_t LARGO_TEXTO = 300;
constexpr std::size_t CUENTA_EL_RETO = 20;
constexpr const char* NUMEROS[] = {"entrada", "stop", "objetivo", "salida", "R"};

// Held around each read-modify-write of the journal file, so two actions at
// once each see the other's change.
std::mutex cerrojo;

// The journal list; [] when the file is missing. A file that cannot be read,
// is damaged, holds no list or a list with an entry that is no map is an
// error: nothing is written over it.
Json leer_reto() {
  Json lista = generador::leer_de_tipo(estado().RETO, Json::array());
  for (const Json& e : lista)
    if (!e.is_object())
      throw comun::ValueError("el diario «reto.json» tiene una entrada que no es un mapa (" +
                              comun::cortar(comun::py_str(e), 40) + ")");
  return lista;
}

// A price or "R" as typed: null when blank; a decimal comma reads as a point.
// nullopt when the text is no finite number.
std::optional<Json> numero_tecleado(std::string texto) {
  if (comun::sin_blancos(texto).empty()) return Json(nullptr);
  for (char& c : texto)
    if (c == ',') c = '.';
  try {
    const double x = comun::py_float(texto);
    if (std::isfinite(x)) return Json(x);
  } catch (const std::exception&) {
  }
  return std::nullopt;
}

// The emotion rating 1..5: 3 when not given or not an integer literal.
int64_t emocion_de(const Json& v) {
  if (!comun::py_truthy(v)) return 3;
  if (v.is_structured()) throw comun::TypeError(std::string("«emocion» no puede ser ") + v.type_name());
  return entero_de(v, 1, 5).value_or(3);
}

// "R" from the prices when it was not given: the result over the risk taken,
// to two decimals; the same sign for buys and sells. False when the prices,
// each finite, give no finite R (an exit of 1e308): the journal keeps numbers only.
bool calcular_r(Json& e) {
  if (!e["R"].is_null()) return true;
  for (const char* k : {"entrada", "stop", "salida"})
    if (e[k].is_null() || e[k].get<double>() == 0) return true;
  const double entrada = e["entrada"].get<double>(), stop = e["stop"].get<double>();
  if (entrada == stop) return true;
  const double r = (e["salida"].get<double>() - entrada) / (entrada - stop);
  if (!std::isfinite(r)) return false;
  e["R"] = comun::py_round(r, 2);
  return true;
}

}  // namespace

RespuestaAccion reto_anadir(const Json& peticion, const ContextoAccion&) {
  const Json op = mapa_de(peticion, "op");
  std::lock_guard<std::mutex> g(cerrojo);
  Json lista = leer_reto();
  Json e = Json::object();
  for (const char* k : CAMPOS_RETO) e[k] = op.contains(k) ? comun::cortar(comun::py_str(op[k]), LARGO_TEXTO) : "";
  e["id"] = hex_aleatorio(4);
  e["origen"] = "a mano";
  for (const char* k : NUMEROS) {
    auto x = numero_tecleado(e[k].get<std::string>());
    if (!x) return {false, std::string("«") + k + "» tiene que ser un número."};
    e[k] = std::move(*x);
  }
  if (!calcular_r(e)) return {false, "Con esos precios «R» no es un número: revisa la entrada, el stop y la salida."};
  e["emocion"] = emocion_de(campo(op, "emocion"));
  lista.push_back(std::move(e));
  generador::escribir(estado().RETO, lista);
  const std::string n = std::to_string(lista.size());
  if (lista.size() <= CUENTA_EL_RETO) return {true, "Operación " + n + " de 20 guardada."};
  return {true, "Operación " + n + " guardada (el reto cuenta las 20 primeras)."};
}

RespuestaAccion reto_borrar(const Json& peticion, const ContextoAccion&) {
  const Json& id = campo(peticion, "id");
  std::lock_guard<std::mutex> g(cerrojo);
  const Json lista = leer_reto();
  Json quedan = Json::array();
  for (const Json& e : lista)
    if (e.at("id") != id) quedan.push_back(e);
  generador::escribir(estado().RETO, quedan);
  if (quedan.size() < lista.size()) return {true, "Operación borrada."};
  return {false, "No encontrada."};
}

Json reto_lista() { return generador::leer(estado().RETO, Json::array()); }

}  // namespace servidor::acciones
