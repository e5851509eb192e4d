// The bank folder's files: paths, JSON reading and writing, the bank read with
// its result blocks and the results file.

#include "generador/banco/banco.hpp"

#include <atomic>
#include <iostream>
#include <optional>

#include "generador/banco/archivo.hpp"
#include "generador/banco/cerrojo.hpp"
#include "generador/banco/resultados.hpp"
#include "rutas/rutas.hpp"
#include "tareas/tareas.hpp"

namespace generador {

std::mutex CERROJO_R;

namespace {

std::mutex cerrojo_rutas;
std::optional<RutasBanco> rutas_actuales;

// The exclusive lock between processes on "<ruta>.lock", throttled outside.
using Candado = CerrojoArchivo;

void avisar(const std::string& linea) { std::cout << linea << std::endl; }

std::atomic<Escritor> escritor{&escribir_json};

const char* const BLOQUES[] = {"examen", "reserva", "estres", "pro"};

}  // namespace

// ---------------------------------------------------------------------------
RutasBanco RutasBanco::en(const fs::path& carpeta) {
  return {carpeta,
          carpeta / "config.json",
          carpeta / "estado.json",
          carpeta / "banco.json",
          carpeta / "PARAR",
          carpeta / "resultados.json"};
}

RutasBanco rutas_banco() {
  std::lock_guard<std::mutex> l(cerrojo_rutas);
  if (!rutas_actuales) rutas_actuales = RutasBanco::en(rutas::BANCO());
  return *rutas_actuales;
}

void apuntar_banco(const fs::path& carpeta) {
  std::lock_guard<std::mutex> l(cerrojo_rutas);
  rutas_actuales = RutasBanco::en(carpeta);
}

fs::path BASE() { return rutas_banco().BASE; }
fs::path CONFIG() { return rutas_banco().CONFIG; }
fs::path ESTADO() { return rutas_banco().ESTADO; }
fs::path BANCO() { return rutas_banco().BANCO; }
fs::path PARAR() { return rutas_banco().PARAR; }
fs::path RESULTADOS() { return rutas_banco().RESULTADOS; }

// ---------------------------------------------------------------------------
Json leer(const fs::path& ruta, const Json& defecto) { return comun::leer_json_o(ruta, defecto); }

Json leer_estricto(const fs::path& ruta, const Json& defecto) {
  try {
    return comun::leer_json_estricto(ruta, defecto);
  } catch (const std::exception& e) {
    avisar("(no se pudo leer " + ruta.string() + ": " + comun::texto_error(e) + ")");
    throw;
  }
}

Json leer_de_tipo(const fs::path& ruta, const Json& defecto) {
  Json v = leer_estricto(ruta, defecto);
  if (v.type() != defecto.type()) {
    std::string falta = defecto.is_array() ? "una lista" : "un mapa";
    avisar("(no se pudo leer " + ruta.string() + ": no contiene " + falta + ")");
    throw comun::ValueError("'" + ruta.string() + "' does not hold " +
                            (defecto.is_array() ? "a list" : "a map"));
  }
  return v;
}

void escribir_json(const fs::path& ruta, const Json& datos) {
  comun::escribir_atomico(ruta, comun::dumps_utf8(datos));
}

Escritor instalar_escritor(Escritor nuevo) { return escritor.exchange(nuevo); }

void escribir(const fs::path& ruta, const Json& datos) { escritor.load()(ruta, datos); }

// ---------------------------------------------------------------------------
namespace {

// The bank of the folder `r`, so that one operation uses one folder throughout.
Json leer_banco_de(const RutasBanco& r, Lectura modo) {
  Json banco;
  if (modo == Lectura::estricta) {
    banco = leer_de_tipo(r.BANCO, Json::array());
  } else {
    banco = leer(r.BANCO, Json::array());
    if (!banco.is_array()) banco = Json::array();
  }
  const std::shared_ptr<const Json> leidos = resultados_leidos(modo, r.RESULTADOS);
  return leer_banco(std::move(banco), *leidos);
}

}  // namespace

Json leer_banco(Lectura modo) { return leer_banco_de(rutas_banco(), modo); }

Json leer_banco(Json banco, const Json& resultados) {
  if (!banco.is_array()) throw comun::TypeError("the bank is not a list");
  for (Json& e : banco) {
    if (!e.is_object()) throw comun::TypeError("a bank entry is not a map");
    auto id = e.find("id");
    if (id == e.end()) throw comun::KeyError("id");
    if (!id->is_string()) continue;
    auto rec = resultados.find(id->get<std::string>());
    if (rec == resultados.end() || !rec->is_object()) continue;
    for (const char* k : BLOQUES) {
      auto v = rec->find(k);
      if (v != rec->end() && comun::py_truthy(*v)) e[k] = *v;
    }
  }
  return banco;
}

void modificar_banco(const std::function<bool(Json& banco)>& cambiar, bool con_resultados) {
  RutasBanco r = rutas_banco();
  Candado candado(r.BANCO);
  Json banco = con_resultados ? leer_banco_de(r, Lectura::estricta) : leer_de_tipo(r.BANCO, Json::array());
  if (cambiar(banco)) escribir(r.BANCO, banco);
}

void guardar_resultado(const std::string& ident, const std::string& k, const Json& v) {
  std::lock_guard<std::mutex> hilo(CERROJO_R);
  guardar_resultado_con_cerrojo(ident, k, v);
}

void guardar_resultado_con_cerrojo(const std::string& ident, const std::string& k, const Json& v) {
  fs::path ruta = RESULTADOS();
  Candado candado(ruta);
  Json resultados = leer_de_tipo(ruta, Json::object());
  Json& rec = resultados[ident];  // a new record goes at the end
  if (rec.is_null()) rec = Json::object();
  if (!rec.is_object()) throw comun::TypeError("the results record of " + ident + " is not a map");
  rec[k] = v;
  escribir(ruta, resultados);
}

}  // namespace generador
