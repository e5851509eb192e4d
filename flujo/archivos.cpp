// The flow's files: names and paths, the definition over its defaults, the
// state and its log, the stop file, and what the flow reads of the bank.
#include <cstdio>

#include "flujo/flujo.hpp"
#include "generador/generador.hpp"
#include "rutas/rutas.hpp"

namespace flujo {

namespace {

Json construir_por_defecto() {
  Json filtro = Json::object();
  filtro["min_ops"] = 30;
  filtro["min_anual"] = 10.0;
  filtro["min_pf"] = 1.3;
  filtro["max_caida"] = -25.0;
  filtro["min_sqn"] = nullptr;
  filtro["min_estabilidad"] = nullptr;
  filtro["top"] = 10;

  Json d = Json::object();
  d["nombre"] = "";
  d["config"] = Json::object();
  d["minutos"] = 60;
  d["generaciones"] = 0;
  d["rondas"] = 1;
  d["finalistas"] = 0;
  d["filtro"] = std::move(filtro);
  d["exigir_estres"] = true;
  d["robustez"] = "rapida";
  return d;
}

// `base` with every key of `encima` laid over it (new keys go at the end).
Json sobre(Json base, const Json& encima) {
  for (auto it = encima.begin(); it != encima.end(); ++it) base[it.key()] = it.value();
  return base;
}

// The archive lines of one archive file that parse to a map with a text "id".
void leer_archivo(const fs::path& ruta, Conocidas& m) {
  generador::cada_linea_archivada(ruta, [&m](Json&& r) {
    auto id = r.find("id");
    if (id == r.end() || !id->is_string()) return;
    std::string clave = id->get<std::string>();
    m[std::move(clave)] = std::move(r);
  });
}

}  // namespace

const fs::path& CARPETA() { return rutas::FLUJOS(); }
const fs::path& INFORMES() { return rutas::ROBUSTEZ(); }

const Json& POR_DEFECTO() {
  static const Json d = construir_por_defecto();
  return d;
}

bool nombre_valido(std::string_view nombre) { return comun::nombre_archivo_valido(nombre); }

void comprobar_nombre(const std::string& nombre) {
  if (!nombre_valido(nombre))
    throw comun::ValueError("Nombre de flujo no válido: «" + comun::cortar(nombre, 60) +
                            "» (de 1 a 40 letras minúsculas, cifras, «_» o «-»)");
}

fs::path ruta(const std::string& nombre, const std::string& ext) {
  comprobar_nombre(nombre);
  if (ext.find('/') != std::string::npos) throw comun::ValueError("bad flow file extension");
  return CARPETA() / (nombre + "." + ext);
}

Json leer_flujo(const std::string& nombre) {
  const Json d = generador::leer(ruta(nombre), nullptr);
  if (!d.is_object()) return nullptr;
  Json f = sobre(POR_DEFECTO(), d);
  Json filtro = Json::object();
  if (auto it = d.find("filtro"); it != d.end() && comun::py_truthy(*it)) {
    if (!it->is_object()) throw comun::TypeError("El «filtro» del flujo «" + nombre + "» no es un mapa");
    filtro = *it;
  }
  f["filtro"] = sobre(POR_DEFECTO()["filtro"], filtro);
  return f;
}

Json estado(const std::string& nombre) {
  Json e = generador::leer(ruta(nombre, "estado.json"), Json::object());
  return e.is_object() ? e : Json::object();
}

void guardar_estado(const std::string& nombre, const Json& e) { generador::escribir(ruta(nombre, "estado.json"), e); }

void apuntar(const std::string& nombre, Json& e, const std::string& texto) {
  const double t = reloj().ahora();
  const std::string hora = comun::hora_local("%d/%m %H:%M", t);
  std::printf("%s %s\n", hora.c_str(), texto.c_str());
  std::fflush(stdout);
  Json& registro = e["registro"];
  if (!registro.is_array()) registro = Json::array();
  registro.push_back(hora + " · " + texto);
  if (registro.size() > REGISTRO_MAX)
    registro.erase(registro.begin(), registro.begin() + static_cast<std::ptrdiff_t>(registro.size() - REGISTRO_MAX));
  guardar_estado(nombre, e);
}

bool parado(const std::string& nombre) { return fs::exists(ruta(nombre, "parar")); }

Conocidas todas() {
  Conocidas m;
  const fs::path base = generador::BASE();
  leer_archivo(base / generador::ARCHIVO_SUSPENDIDAS, m);
  leer_archivo(base / generador::ARCHIVO_PROBADAS, m);
  // Strictly: a bank that cannot be read is not an empty bank, which would
  // make every older strategy look new.
  for (Json& r : generador::leer_banco(generador::Lectura::estricta)) {
    auto id = r.find("id");
    if (id == r.end() || !id->is_string()) continue;
    std::string clave = id->get<std::string>();
    m[std::move(clave)] = std::move(r);
  }
  return m;
}

Json resultados(const std::string& ident) {
  const Json todos = generador::leer(generador::RESULTADOS(), Json::object());
  if (!todos.is_object()) return Json::object();
  auto it = todos.find(ident);
  if (it == todos.end() || !it->is_object()) return Json::object();
  return *it;
}

}  // namespace flujo
