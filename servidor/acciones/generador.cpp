/*
 * Starts and stops the strategy generator and handles the jobs around its bank: examinations,
 * reserve tests, strategies made by hand and emptying. A search request is laid over the default
 * settings, cleaned by sanear, checked against the market list and written to the settings file,
 * and only then is the task launched. Stopping works through a file, so a start has to remove that
 * file first. Saving by hand and emptying the bank are refused while the generator runs.
 */
#include <algorithm>
#include <filesystem>
#include <optional>
#include <map>
#include <mutex>

#include "generador/generador.hpp"
#include "servidor/acciones/acciones.hpp"
#include "servidor/acciones/sanear.hpp"
#include "servidor/estado/mercados.hpp"
#include "servidor/estado/tareas.hpp"

namespace servidor::acciones {

namespace {

namespace fs = std::filesystem;

// One lock per task key: the liveness test and the start of the task are one
// step, so two requests at once start one task.
std::mutex& cerrojo_tarea(const std::string& clave) {
  // This mutex guards only the map, and is released on return. The reference handed back stays
  // valid afterwards, because std::map does not move its elements when others are inserted.
  static std::mutex guarda;
  static std::map<std::string, std::mutex> cerrojos;
  std::lock_guard<std::mutex> g(guarda);
  return cerrojos[clave];
}

// The request's map under `clave`: absent, null or empty stands for {}.
Json mapa(const Json& peticion, const char* clave) {
  auto it = peticion.find(clave);
  if (it == peticion.end() || !comun::py_truthy(*it)) return Json::object();
  // A list, text or number that is not blank is an error here, not a silent {}, so a malformed
  // request never runs with default settings.
  if (!it->is_object()) throw comun::TypeError(std::string("«") + clave + "» tiene que ser un mapa, no " + it->type_name());
  return *it;
}

// Out of range is no error: entero_de clamps, so 1000 with limits 20 and 400 gives 400. Only a
// value that cannot be read as an integer throws.
int64_t entero_o_error(const Json& v, int64_t lo, int64_t hi, const char* clave) {
  auto n = entero_de(v, lo, hi);
  if (!n) throw comun::ValueError(std::string("«") + clave + "» no es un número entero: " + comun::py_str(v));
  return *n;
}

// Ids are compared as text, so an id stored as a number would match the same digits in the
// request.
bool existe_en_banco(const std::string& id) {
  for (const auto& e : generador::leer_banco())
    if (comun::py_str(e.at("id")) == id) return true;
  return false;
}

std::string texto_o_vacio(const Json& cfg, const char* clave) {
  auto it = cfg.find(clave);
  return it != cfg.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// A search needs candles of its market (of two markets at least, for a
// portfolio) at its timeframe, as the market list the panel offers has them.
// Until that list has been read once the task itself reports a market
// without data.
std::optional<std::string> falta_de_datos(const Json& cfg) {
  // The shared pointer keeps this list alive for the whole check, even if another one takes its
  // place meanwhile.
  const std::shared_ptr<const Json> lista = lista_mercados();
  if (!lista) return std::nullopt;
  const std::string clase = texto_o_vacio(cfg, "clase"), sim = texto_o_vacio(cfg, "sim"), tf = texto_o_vacio(cfg, "tf");
  const Json cartera = cfg.value("cartera", Json());
  const bool es_cartera = comun::py_truthy(cartera) && cartera.is_array();
  size_t con_datos = 0;
  for (const Json& m : *lista) {
    if (m.value("clase", "") != clase) continue;
    const Json s = m.value("sim", Json());
    // For a portfolio any of its symbols counts, for a single search only "sim". With a portfolio
    // of A and B where only A has the timeframe, con_datos ends at 1 and the search is refused.
    const bool elegido = es_cartera ? std::find(cartera.begin(), cartera.end(), s) != cartera.end() : s == sim;
    const Json tfs = m.value("tfs", Json::array());
    if (elegido && std::find(tfs.begin(), tfs.end(), Json(tf)) != tfs.end()) ++con_datos;
  }
  const std::string donde = ": descárgalos o impórtalos en la vista Datos y vuelve a iniciar.";
  if (es_cartera && con_datos < 2) return "La cartera necesita al menos dos mercados con datos en " + tf + donde;
  if (es_cartera || con_datos > 0) return std::nullopt;
  if (sim.empty() || tf.empty())
    return "Elige un mercado con datos. Si aún no tienes ninguno, descárgalo o impórtalo en la vista Datos.";
  return sim + " no tiene datos en " + tf + donde;
}

}  // namespace

RespuestaAccion iniciar(const Json& peticion, const ContextoAccion& ctx) {
  const ServiciosTareas& t = ctx.servicios.tareas;
  // Held until the function returns, so the settings file and the stop order are also changed by
  // one start at a time.
  std::lock_guard<std::mutex> g(cerrojo_tarea("generar"));
  if (en_marcha(t)) return {false, "El generador ya está en marcha."};
  Json cfg = generador::CONFIG_INICIAL();
  const Json pedida = mapa(peticion, "config");
  // Only keys that the default settings know are taken over; the rest of the request is ignored.
  for (const auto& [clave, valor] : pedida.items())
    if (cfg.contains(clave)) cfg[clave] = valor;
  // sanear has to run before the conversions and checks below: it gives a blank "poblacion" its
  // default, where entero_o_error would throw.
  if (auto r = sanear(cfg)) return {false, *r};
  cfg["poblacion"] = entero_o_error(cfg["poblacion"], 20, 400, "poblacion");
  int64_t generaciones = entero_o_error(cfg["generaciones"], 0, 100000, "generaciones");
  cfg["generaciones"] = generaciones;
  if (!comun::py_truthy(cfg["piezas"])) return {false, "Elige al menos una señal."};
  if (auto r = falta_de_datos(cfg)) return {false, *r};
  // The launch passes no settings along, so the file has to be complete before the task starts.
  generador::escribir(generador::CONFIG(), cfg);
  std::error_code ec;
  // A stop order left from an earlier run would end the new search early. Removing a file that
  // does not exist is no error, so ec is set only when the removal really failed.
  fs::remove(generador::PARAR(), ec);
  if (ec) throw fs::filesystem_error("no se pudo borrar la orden de parar", generador::PARAR(), ec);
  lanzar(t);
  if (generaciones == 0) return {true, "Generador en marcha. Seguirá hasta que lo pares."};
  return {true, "Generador en marcha."};
}

RespuestaAccion parar(const Json&, const ContextoAccion&) {
  // Does not test for a live task: the order is left on disk either way, and the next start clears
  // it.
  comun::escribir_atomico(generador::PARAR(), "");
  return {true, "Se detendrá al acabar la generación en curso."};
}

// Serves two orders: "examen" launches at once, and any other value of "accion" takes the reserve
// path, with its limit on attempts and one test at a time. The order itself is the task's first
// argument.
RespuestaAccion examen(const Json& peticion, const ContextoAccion& ctx) {
  const std::string que = peticion.at("accion").get<std::string>();
  auto it = peticion.find("id");
  std::string id = it == peticion.end() ? "" : comun::py_str(*it);
  if (!existe_en_banco(id)) return {false, "Estrategia no encontrada."};
  const ServiciosTareas& t = ctx.servicios.tareas;
  if (que == "examen") {
    lanzar(t, {que, id});
    return {true, "Examen en curso: tarda unos minutos."};
  }
  if (generador::intentos_usados() >= generador::INTENTOS_RESERVA)
    return {false, "Ya se han usado los " + std::to_string(generador::INTENTOS_RESERVA) + " intentos de la reserva."};
  std::lock_guard<std::mutex> g(cerrojo_tarea("reserva"));
  if (en_marcha(t, "reserva")) return {false, "Ya hay una prueba de reserva en curso."};
  lanzar(t, {que, id});
  return {true, "Prueba en la reserva en curso."};
}

RespuestaAccion editor(const Json& peticion, const ContextoAccion& ctx) {
  const bool probar = peticion.at("accion") == "editor_probar";
  // Unlike in iniciar, the settings start empty: only known keys the request gives are passed on,
  // without filling in defaults.
  Json cfg = Json::object();
  const Json& inicial = generador::CONFIG_INICIAL();
  const Json pedida = mapa(peticion, "config");
  for (const auto& [clave, valor] : pedida.items())
    if (inicial.contains(clave)) cfg[clave] = valor;
  for (const char* clave : {"sim", "tf"})
    if (!cfg.contains(clave) || !comun::py_truthy(cfg[clave]))
      return {false, "Elige mercado y temporalidad en el panel izquierdo."};
  const Json lado = cfg.contains("lado") ? cfg["lado"] : Json(1);
  // Reduces the side to exactly 1 or -1: a missing one gives 1, 7 is clamped to 1, and 0 gives -1.
  cfg["lado"] = entero_o_error(lado, -1, 1, "lado") > 0 ? 1 : -1;
  Json gen = mapa(peticion, "gen");
  if (probar) {
    auto it = peticion.find("solo_reglas");
    bool solo = it != peticion.end() && comun::py_truthy(*it);
    Json r = generador::probar_editor(cfg, gen, solo);
    // The text of the answer is the whole result as JSON, not a sentence. This branch returns
    // before the test for a running generator, which concerns saving only.
    return {comun::py_truthy(r.value("ok", Json(false))), comun::dumps_utf8(r)};
  }
  if (en_marcha(ctx.servicios.tareas))
    return {false, "El generador está en marcha: páralo antes de guardar a mano (los dos escriben en el banco)."};
  generador::Guardado g = generador::guardar_editor(cfg, gen);
  return {g.ok, g.texto};
}

RespuestaAccion vaciar(const Json&, const ContextoAccion& ctx) {
  if (en_marcha(ctx.servicios.tareas)) return {false, "Para el generador antes de vaciar el banco."};
  int n = generador::vaciar_banco();
  // Read after the emptying, so k counts the strategies that stayed in the bank.
  size_t k = generador::leer_banco().size();
  std::string texto = "Banco vaciado: " + std::to_string(n) + " estrategias al archivo.";
  if (k > 0)
    texto += " Se conservan " + std::to_string(k) + " (aprobadas en el examen o probadas en la reserva).";
  return {true, texto};
}

RespuestaAccion recargar_mercados(const Json&, const ContextoAccion& ctx) {
  ctx.recargar();
  return {true, "Releyendo los mercados…"};
}

}  // namespace servidor::acciones
