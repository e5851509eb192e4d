#include "servidor/acciones/flujos.hpp"

#include <cmath>
#include <cstdint>
#include <mutex>
#include <optional>

#include "generador/generador.hpp"
#include "servidor/acciones/campos.hpp"
#include "servidor/acciones/sanear.hpp"
#include "servidor/estado/flujos.hpp"
#include "servidor/estado/globales.hpp"
#include "servidor/estado/tareas.hpp"

namespace servidor::acciones {

namespace {

namespace fs = std::filesystem;

// Held by every workflow action that checks the workflows' states and then
// writes, deletes or starts: two requests at once never both pass a check.
std::mutex cerrojo;

// A value of the workflow that cannot be read as a number.
struct NoNumero {};

// What the saved workflows and the flow task's record say about workflow `n`.
struct Situacion {
  bool existe = false;   // its definition is saved
  bool corre = false;    // it runs
  bool alguno = false;   // some workflow runs
};

Situacion situacion(const ServiciosTareas& t, const std::string& n) {
  Situacion s;
  const auto tarea = flujo_en_tarea(t);
  s.alguno = tarea.has_value();
  s.corre = tarea == n;
  for (const Json& fila : flujos_lista()) {
    const bool corre = fila_en_marcha(fila);
    s.alguno = s.alguno || corre;
    if (fila["nombre"] != n) continue;
    s.existe = true;
    s.corre = s.corre || corre;
  }
  return s;
}

fs::path archivo(const std::string& n, const char* ext) { return estado().FLUJOS / (n + "." + ext); }

// The request's generator settings: only the keys the generator knows, in its order.
Json config_de(const Json& f) {
  const Json cfg = mapa_de(f, "config");
  Json c = Json::object();
  for (const auto& [clave, v] : generador::CONFIG_INICIAL().items())
    if (cfg.contains(clave)) c[clave] = cfg[clave];
  return c;
}

// A whole number limited to [lo, hi] from a value that is false (`defecto`),
// a number (cut toward zero) or a text holding an integer.
int64_t entero(const Json& v, int64_t defecto, int64_t lo, int64_t hi) {
  if (!comun::py_truthy(v)) return defecto;
  auto n = entero_de(v, lo, hi);
  if (!n) throw NoNumero{};
  return *n;
}

// A filter threshold: nullopt for absent, null or the empty text (the
// caller's default); else a finite number, or NoNumero.
std::optional<double> umbral(const Json& filtro, const char* clave) {
  const Json& v = campo(filtro, clave);
  if (v.is_null() || v == "") return std::nullopt;
  auto x = numero_de(v);
  if (!x) throw NoNumero{};
  return x;
}

Json umbral_o(const Json& filtro, const char* clave, const Json& defecto) {
  auto x = umbral(filtro, clave);
  return x ? Json(*x) : defecto;
}

int64_t umbral_entero(const Json& filtro, const char* clave, int64_t defecto, int64_t lo, int64_t hi) {
  auto x = umbral(filtro, clave);
  return x ? *entero_de(Json(*x), lo, hi) : defecto;
}

Json filtro_de(const Json& f) {
  const Json v = mapa_de(f, "filtro");
  Json r = Json::object();
  r["min_ops"] = umbral_entero(v, "min_ops", 30, 30, INT64_MAX);
  r["min_anual"] = umbral_o(v, "min_anual", 10);
  r["min_pf"] = umbral_o(v, "min_pf", 1.3);
  r["max_caida"] = umbral_o(v, "max_caida", -25);
  r["min_sqn"] = umbral_o(v, "min_sqn", nullptr);
  r["min_estabilidad"] = umbral_o(v, "min_estabilidad", nullptr);
  r["top"] = umbral_entero(v, "top", 10, 1, 50);
  return r;
}

// Minutes of generation per round: 60 when false; NaN and 1440 or more give
// 1440, then 5 or less gives 5.
double minutos_de(const Json& v) {
  auto x = valor_real(comun::py_truthy(v) ? v : Json(60));
  if (!x) throw NoNumero{};
  double m = *x;
  if (std::isnan(m) || m >= 1440) m = 1440;
  if (m <= 5) m = 5;
  return m;
}

// The definition file of workflow `n`, or NoNumero.
Json definicion(const std::string& n, const Json& f, Json config) {
  const Json filtro = filtro_de(f);
  Json d = Json::object();
  d["nombre"] = n;
  d["config"] = std::move(config);
  d["minutos"] = minutos_de(campo(f, "minutos"));
  d["generaciones"] = 0;
  d["rondas"] = entero(campo(f, "rondas"), 0, 0, 100);
  d["finalistas"] = entero(campo(f, "finalistas"), 0, 0, 50);
  d["filtro"] = filtro;
  d["exigir_estres"] = comun::py_truthy(campo(f, "exigir_estres"));
  const Json& rob = campo(f, "robustez");
  d["robustez"] = rob == "no" || rob == "rapida" || rob == "completa" ? rob : Json("rapida");
  d["guardado"] = comun::hora_local("%d/%m/%Y %H:%M");
  // The name as the user typed it, for the interface; files go by `n`.
  const Json& tecleado = campo(f, "nombre");
  d["titulo"] = comun::cortar(comun::sin_blancos(comun::py_truthy(tecleado) ? comun::py_str(tecleado) : n), 40);
  return d;
}

// Starts workflow `n`; the caller holds the lock.
RespuestaAccion lanzar_flujo(const ServiciosTareas& t, const std::string& n) {
  const Situacion s = situacion(t, n);
  if (n.empty() || !s.existe) return {false, "Flujo no encontrado."};
  if (s.alguno) return {false, "Ya hay un flujo en marcha: solo uno a la vez."};
  if (en_marcha(t)) return {false, "El generador está en marcha con otra búsqueda: páralo antes de lanzar el flujo."};
  // The flow task reads the definition first and would end at once on one it
  // cannot read: refused here, naming the file.
  const fs::path def = archivo(n, "json");
  if (!generador::leer(def, nullptr).is_object())
    return {false, "El archivo del flujo «" + def.string() + "» está dañado (no es un mapa JSON): guarda el flujo de nuevo."};
  t.lanzar_con_log("flujo", "flujo", {n}, archivo(n, "log"));
  return {true, "Flujo «" + n + "» en marcha."};
}

}  // namespace

RespuestaAccion flujo_guardar(const Json& peticion, const ContextoAccion& ctx) {
  const ServiciosTareas& t = ctx.servicios.tareas;
  std::lock_guard<std::mutex> g(cerrojo);
  const Json f = mapa_de(peticion, "flujo");
  const std::string n = nombre_flujo(campo(f, "nombre"));
  if (n.empty()) return {false, "Ponle un nombre al flujo."};
  if (situacion(t, n).corre) return {false, "Ese flujo está en marcha: páralo antes de cambiarlo."};
  Json c = config_de(f);
  if (!comun::py_truthy(campo(c, "sim")) || !comun::py_truthy(campo(c, "piezas")))
    return {false, "Falta la configuración del panel izquierdo (mercado y señales)."};
  if (auto error = sanear(c)) return {false, *error};
  Json d;
  try {
    d = definicion(n, f, std::move(c));
  } catch (const NoNumero&) {
    return {false, "Algún número del flujo no es válido."};
  }
  if (d["rondas"] == 0 && d["finalistas"] == 0)
    return {false, "Pon un número de rondas o de finalistas para que el flujo sepa cuándo parar."};
  fs::create_directories(estado().FLUJOS);
  generador::escribir(archivo(n, "json"), d);
  if (comun::py_truthy(campo(peticion, "lanzar"))) return lanzar_flujo(t, n);
  return {true, "Flujo «" + n + "» guardado."};
}

RespuestaAccion flujo_lanzar(const Json& peticion, const ContextoAccion& ctx) {
  std::lock_guard<std::mutex> g(cerrojo);
  return lanzar_flujo(ctx.servicios.tareas, nombre_flujo(campo(peticion, "nombre")));
}

RespuestaAccion flujo_parar(const Json& peticion, const ContextoAccion&) {
  // An empty name names no workflow: no file is made for it.
  const std::string n = nombre_flujo(campo(peticion, "nombre"));
  if (!n.empty()) {
    fs::create_directories(estado().FLUJOS);
    comun::escribir_atomico(archivo(n, "parar"), "");
  }
  return {true, "El flujo se detendrá al acabar el paso en curso (el generador, al acabar la generación)."};
}

RespuestaAccion flujo_borrar(const Json& peticion, const ContextoAccion& ctx) {
  std::lock_guard<std::mutex> g(cerrojo);
  const std::string n = nombre_flujo(campo(peticion, "nombre"));
  const Situacion s = situacion(ctx.servicios.tareas, n);
  if (n.empty() || !s.existe) return {false, "Flujo no encontrado."};
  if (s.corre) return {false, "Páralo antes de borrarlo."};
  for (const char* ext : {"json", "estado.json", "log", "parar"}) fs::remove(archivo(n, ext));
  return {true, "Flujo «" + n + "» borrado (las estrategias y sus resultados se quedan)."};
}

}  // namespace servidor::acciones
