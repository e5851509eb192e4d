// The bank read with its result blocks, its changes under the locks, and the
// results file.

#include "generador/banco/banco.hpp"

#include "generador/banco/cerrojo.hpp"
#include "generador/banco/escribir.hpp"
#include "generador/banco/leer.hpp"
#include "generador/banco/legible.hpp"
#include "generador/banco/resultados.hpp"

namespace generador {

std::mutex CERROJO_R;

namespace {

// The exclusive lock between processes on "<ruta>.lock", throttled outside.
using Candado = CerrojoArchivo;

const char* const BLOQUES[] = {"examen", "reserva", "estres", "pro"};

}  // namespace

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

Json leer_banco(const RutasBanco& r, Lectura modo) { return leer_banco_de(r, modo); }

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

Json leer_banco_legible(const std::function<void(const Json& entrada)>& apartada) {
  const RutasBanco r = rutas_banco();
  Json leido = leer(r.BANCO, Json::array());
  Json banco = Json::array();
  if (leido.is_array()) {
    for (Json& e : leido) {
      if (e.is_object()) banco.push_back(std::move(e));
      else if (apartada) apartada(e);
    }
  }
  return leer_banco(std::move(banco), *resultados_leidos(Lectura::tolerante, r.RESULTADOS));
}

void modificar_banco(const std::function<bool(Json& banco)>& cambiar, bool con_resultados) {
  RutasBanco r = rutas_banco();
  Candado candado(r.BANCO);
  Json banco = con_resultados ? leer_banco_de(r, Lectura::estricta) : leer_de_tipo(r.BANCO, Json::array());
  if (cambiar(banco)) escribir(r.BANCO, banco);
}

namespace {

// Sets key `k` of the record of `ident` in the results file `ruta`.
void guardar_en(const fs::path& ruta, const std::string& ident, const std::string& k, const Json& v) {
  Candado candado(ruta);
  Json resultados = leer_de_tipo(ruta, Json::object());
  Json& rec = resultados[ident];  // a new record goes at the end
  if (rec.is_null()) rec = Json::object();
  if (!rec.is_object()) throw comun::TypeError("the results record of " + ident + " is not a map");
  rec[k] = v;
  escribir(ruta, resultados);
}

}  // namespace

void guardar_resultado(const std::string& ident, const std::string& k, const Json& v) {
  guardar_resultado(rutas_banco(), ident, k, v);
}

void guardar_resultado(const RutasBanco& r, const std::string& ident, const std::string& k, const Json& v) {
  std::lock_guard<std::mutex> hilo(CERROJO_R);
  guardar_en(r.RESULTADOS, ident, k, v);
}

void guardar_resultado_con_cerrojo(const std::string& ident, const std::string& k, const Json& v) {
  guardar_en(RESULTADOS(), ident, k, v);
}

}  // namespace generador
