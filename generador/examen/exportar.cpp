// Export of a strategy's rules: a plain-Spanish sheet and a JSON record per id
// in the "exportadas" folder.

#include "generador/examen/exportar.hpp"

#include <cmath>
#include <fstream>
#include <regex>

#include "generador/banco/banco.hpp"
#include "generador/banco/archivo.hpp"
#include "generador/banco/escribir.hpp"
#include "generador/examen/detalle.hpp"
#include "generador/examen/despues_examen.hpp"
#include "generador/interno.hpp"
#include "generador/evaluacion/estrategia.hpp"
#include "generador/evaluacion/dias_ny.hpp"
#include "generador/evaluacion/ejecucion.hpp"
#include "generador/evaluacion/labgen.hpp"
#include "generador/genoma/reglas.hpp"
#include "rutas/rutas.hpp"

namespace generador {

namespace {

// Only ids of the bank's own form ever become file names.
bool id_valido(const std::string& ident) {
  static const std::regex forma("G[0-9]+");
  return std::regex_match(ident, forma);
}

// The record of `ident` in one archive file, or null. Only lines naming the
// id in double quotes are decoded; a decoded line that is not JSON throws.
Json en_archivo(const fs::path& ruta, const std::string& ident) {
  const auto texto = comun::leer_texto(ruta);
  if (!texto) return nullptr;
  const std::string buscado = "\"" + ident + "\"";
  for (const auto linea : partir_lineas(*texto)) {
    if (linea.find(buscado) == std::string_view::npos) continue;
    Json r = comun::loads(std::string(linea));
    if (r.is_object() && r.contains("id") && r["id"] == ident) return r;
  }
  return nullptr;
}

Json buscar(const std::string& ident) {
  for (const auto& e : leer_banco())
    if (e.contains("id") && e["id"] == ident) return e;
  for (const char* nombre : {ARCHIVO_PROBADAS, ARCHIVO_SUSPENDIDAS}) {
    const fs::path ruta = BASE() / nombre;
    if (!fs::exists(ruta)) continue;
    Json r = en_archivo(ruta, ident);
    if (!r.is_null()) return r;
  }
  return nullptr;
}

std::string sin_y(std::string s) {
  for (auto p = s.find("Y-"); p != std::string::npos; p = s.find("Y-")) s.erase(p, 2);
  return s;
}

// One results line: ops, annual return, profit factor and drawdown of a stretch.
std::string linea_tramo(const char* cabeza, const Json& m, const char* k) {
  if (!m.is_object()) throw comun::TypeError(std::string("'") + k + "' no es un mapa");
  auto v = [&](const char* c) { return m.contains(c) ? comun::py_str(m[c]) : std::string("None"); };
  return std::string(cabeza) + v("ops") + " operaciones · " + v("anual") + " %/año · factor " + v("pf") +
         " · caída " + v("caida") + " %";
}

std::string tamano(const Json& r) {
  if (r.contains("tamano") && r["tamano"] == "riesgo") {
    const Json riesgo = r.contains("riesgo_pct") ? r["riesgo_pct"] : Json(1);
    const double ap = apalancamiento(r.contains("clase") ? r["clase"] : Json(), comun::campo(r, "mercado"));
    return "riesgo del " + comun::py_str(riesgo) + " % por operación (apalancamiento máximo " +
           std::to_string(static_cast<long long>(std::trunc(ap))) + ":1)";
  }
  return "todo el capital, sin apalancamiento";
}

}  // namespace

fs::path EXPORTADAS() { return rutas::USUARIO() / "exportadas"; }

Json exportar(const std::string& ident) {
  if (!id_valido(ident)) return nullptr;
  const Json r = buscar(ident);
  if (r.is_null() || r.empty()) return nullptr;

  const Json& lado = comun::campo(r, "lado");
  const Json rg = reglas(comun::campo(r, "gen"), comun::a_double(lado));
  const Json& mercado = comun::campo(r, "mercado");
  const Json& tf = comun::campo(r, "tf");
  const Json& eleccion = comun::campo(r, "eleccion");
  const Json& ciegas = comun::campo(r, "ciegas");

  std::vector<std::string> l;
  l.push_back("Estrategia " + ident + " · " + sin_y(mercado.get<std::string>()) + " " + comun::py_str(tf) + " · " +
              (comun::a_double(lado) > 0 ? "compras" : "ventas en corto"));
  l.emplace_back();
  l.push_back("Entrada: " + rg.at("entrada").get<std::string>());
  for (const auto& f : rg.at("filtros")) l.push_back("  y si " + f.get<std::string>());
  l.push_back("Salida: " + rg.at("salida").get<std::string>());
  l.push_back("Tamaño: " + tamano(r));
  l.emplace_back();
  l.emplace_back("ATR = rango verdadero medio de 14 velas. Todas las condiciones se evalúan al CIERRE de la vela.");
  l.emplace_back();
  l.emplace_back("Resultados (sin la reserva):");
  l.push_back(linea_tramo("  elección: ", eleccion, "eleccion"));
  l.push_back(linea_tramo("  a ciegas: ", ciegas, "ciegas"));
  l.emplace_back();
  l.emplace_back(
      "Trivela no envía órdenes. Ningún resultado pasado asegura los futuros: pruébala primero en una cuenta de "
      "demostración.");
  l.emplace_back();
  std::string texto;
  for (std::size_t i = 0; i < l.size(); ++i) texto += (i ? "\n" : "") + l[i];

  Json registro = Json::object();
  for (const char* k : {"id", "mercado", "clase", "tf", "lado", "gen", "reglas", "tamano", "riesgo_pct", "eleccion",
                        "ciegas", "examen", "estres", "corte"})
    registro[k] = r.contains(k) ? r[k] : Json();

  fs::create_directories(EXPORTADAS());
  const fs::path json = EXPORTADAS() / (ident + ".json");
  escribir(json, registro);
  {
    std::ofstream f(EXPORTADAS() / (ident + ".txt"), std::ios::binary | std::ios::trunc);
#ifdef _WIN32
    // The sheet is a text file: Windows line ends on disk, bare ones in the reply.
    for (const char ch : texto) f << (ch == '\n' ? "\r\n" : std::string(1, ch));
#else
    f << texto;
#endif
    f.close();
    if (!f) throw comun::ErrorPy("OSError", "no se pudo escribir " + (EXPORTADAS() / (ident + ".txt")).string());
  }
  Json respuesta = Json::object();
  respuesta["ok"] = true;
  respuesta["texto"] = texto;
  respuesta["ruta"] = json.string();
  return respuesta;
}

}  // namespace generador
