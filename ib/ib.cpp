// Tables, port trial, probe, contract search and contract resolution.
#include "ib/ib.hpp"

#include <algorithm>
#include <limits>
#include <optional>

namespace ib {

namespace {

const std::string* buscar_tabla(const std::vector<std::pair<std::string, std::string>>& t, std::string_view clave) {
  for (const auto& [k, v] : t)
    if (k == clave) return &v;
  return nullptr;
}

// Exchange on which a contract is completed from its id; the other types use
// the record's own exchange, or SMART.
const std::vector<std::pair<std::string, std::string>> BOLSA_POR_TIPO{
    {"STK", "SMART"}, {"CMDTY", "SMART"}, {"CASH", "IDEALPRO"}, {"CRYPTO", "PAXOS"}};

const Json& clave(const Json& registro, const char* nombre) {
  if (!registro.is_object() || !registro.contains(nombre)) throw comun::KeyError(nombre);
  return registro[nombre];
}

// The text of an optional key, or `defecto` when it is missing or false.
std::string texto_o(const Json& registro, const char* nombre, const char* defecto) {
  if (registro.is_object() && registro.contains(nombre) && comun::py_truthy(registro[nombre]))
    return comun::py_str(registro[nombre]);
  return defecto;
}

ContratoIB registro_de(const Contrato& c, const std::string& clase) {
  ContratoIB r;
  r.conId = c.id;
  r.simbolo = c.tipo == "CASH" ? c.simbolo + c.moneda : c.simbolo;
  r.tipo = c.tipo;
  r.bolsa = c.bolsa_principal.empty() ? c.bolsa : c.bolsa_principal;
  r.moneda = c.moneda;
  r.descripcion = c.descripcion;
  r.clase = clase;
  return r;
}

}  // namespace

const std::string* clase_de(std::string_view tipo) { return buscar_tabla(CLASE, tipo); }

std::string precio_de(std::string_view tipo) {
  const std::string* p = buscar_tabla(PRECIO, tipo);
  return p ? *p : "TRADES";
}

std::string nombre_puerto(int puerto) {
  for (const auto& [p, nombre] : NOMBRE_PUERTO)
    if (p == puerto) return nombre;
  return "puerto " + std::to_string(puerto);
}

int puerto_de(const Json& valor) {
  if (!comun::py_truthy(valor)) return 0;
  int64_t p = comun::py_int(valor);
  if (p < std::numeric_limits<int>::min() || p > std::numeric_limits<int>::max())
    throw comun::ValueError("puerto fuera de rango: " + std::to_string(p));
  return static_cast<int>(p);
}

Json ContratoIB::json() const {
  Json j = Json::object();
  j["conId"] = conId;
  j["simbolo"] = simbolo;
  j["tipo"] = tipo;
  j["bolsa"] = bolsa;
  j["moneda"] = moneda;
  j["descripcion"] = descripcion;
  j["clase"] = clase;
  return j;
}

Json Sondeo::json() const {
  Json j = Json::object();
  j["ok"] = true;
  j["puerto"] = puerto;
  j["donde"] = donde;
  j["version"] = version;
  return j;
}

Json Busqueda::json() const {
  Json lista = Json::array();
  for (const auto& r : resultados) lista.push_back(r.json());
  Json j = Json::object();
  j["ok"] = true;
  j["puerto"] = puerto;
  j["resultados"] = std::move(lista);
  return j;
}

std::string motivo(const std::exception& e) {
  std::string m = e.what();
  if (!m.empty()) return m;
  auto p = dynamic_cast<const comun::ErrorPy*>(&e);
  return p && p->tipo() == "TimeoutError" ? "se agotó el tiempo de espera" : "fallo sin descripción";
}

Cliente _ib(int puerto, const Opciones& op) {
  Cliente c(op.tiempo_peticion);
  c.conectar(HOST, puerto, CLIENTE, op.tiempo_conexion);
  return c;
}

Conexion conectar(int puerto, const Opciones& op) {
  const std::vector<int> puertos = puerto != 0 ? std::vector<int>{puerto} : op.puertos;
  std::string ultimo = "None";
  for (int p : puertos) {
    try {
      return Conexion{_ib(p, op), p};
    } catch (const std::exception& e) {
      ultimo = motivo(e);
    }
  }
  throw comun::ErrorPy("ConnectionError", "No encuentro TWS ni IB Gateway abiertos con la API activada" +
                                              comun::cortar(" (" + ultimo + ")", 120));
}

Sondeo probar(int puerto, const Opciones& op) {
  Conexion c = conectar(puerto, op);
  Sondeo s;
  s.puerto = c.puerto;
  s.donde = nombre_puerto(c.puerto);
  s.version = c.cliente.version_servidor();
  c.cliente.desconectar();
  return s;
}

Busqueda buscar(const std::string& texto, int puerto, const Opciones& op) {
  Conexion c = conectar(puerto, op);
  Busqueda b;
  b.puerto = c.puerto;
  for (const Coincidencia& m : c.cliente.simbolos(comun::cortar(texto, 30))) {
    const std::string* clase = clase_de(m.contrato.tipo);
    if (!clase) continue;
    b.resultados.push_back(registro_de(m.contrato, *clase));
    bool con_futuros = std::find(m.derivados.begin(), m.derivados.end(), "FUT") != m.derivados.end();
    if (m.contrato.tipo == "IND" && con_futuros) {
      ContratoIB f = b.resultados.back();
      f.conId = 0;
      f.tipo = "CONTFUT";
      f.descripcion = m.contrato.simbolo + " · futuro continuo";
      f.clase = "indice";
      b.resultados.push_back(std::move(f));
    }
  }
  if (b.resultados.size() > 30) b.resultados.resize(30);
  c.cliente.desconectar();
  return b;
}

Contrato _contrato(Cliente& cliente, const Json& registro) {
  const std::string tipo = comun::py_str(clave(registro, "tipo"));
  if (tipo == "CONTFUT") {
    Contrato c;
    c.tipo = "CONTFUT";
    c.simbolo = comun::py_str(clave(registro, "simbolo"));
    c.moneda = texto_o(registro, "moneda", "USD");
    auto detalles = cliente.detalles(c);
    if (detalles.empty()) throw comun::ValueError("IB no encuentra el futuro continuo de " + c.simbolo);
    return detalles.front().contrato;
  }
  Contrato c;
  c.id = comun::py_int(clave(registro, "conId"));
  const std::string* bolsa = buscar_tabla(BOLSA_POR_TIPO, tipo);
  c.bolsa = bolsa ? *bolsa : texto_o(registro, "bolsa", "SMART");
  if (cliente.completar(c).empty())
    throw comun::ValueError("IB no reconoce el contrato de " + comun::py_str(clave(registro, "simbolo")));
  return c;
}

}  // namespace ib
