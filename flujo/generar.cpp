// Step 1 of a round: the generator task run with the flow's settings, stopped
// through its own stop file, and the ids of the strategies it produced.
#include <algorithm>
#include <cstdint>

#include "flujo/interno.hpp"
#include "generador/generador.hpp"
#include "tareas/tareas.hpp"

namespace flujo {

namespace {

using interno::o;
using interno::valor;

constexpr const char* GENERAR = "generar";  // the generator task's key
constexpr double PRIMERA_ESPERA = 20;        // seconds from the launch to the first poll
constexpr double ESPERA = 30;                // seconds between polls

// CONFIG_INICIAL with the flow's "config" entries that it knows laid over it,
// and "generaciones" from the flow itself.
Json config_del_flujo(const Json& f) {
  Json cfg = generador::CONFIG_INICIAL();
  const Json propia = o(valor(f, "config"), Json::object());
  if (!propia.is_object()) throw comun::TypeError("La «config» del flujo no es un mapa");
  for (auto it = propia.begin(); it != propia.end(); ++it)
    if (cfg.contains(it.key())) cfg[it.key()] = it.value();
  cfg["generaciones"] = comun::py_int(o(valor(f, "generaciones"), 0));
  return cfg;
}

std::string sin_prefijo_y(std::string s) {
  for (std::size_t p; (p = s.find("Y-")) != std::string::npos;) s.erase(p, 2);
  return s;
}

// "Generando SIM TF durante M min · ranking R" (or "G generaciones" without a time limit).
std::string linea_inicio(const Json& f, const Json& cfg, double limite) {
  std::string t = "Generando " + sin_prefijo_y(comun::py_str(valor(cfg, "sim"))) + " " + comun::py_str(valor(cfg, "tf")) +
                  " ";
  if (limite != 0) t += "durante " + comun::py_str(valor(f, "minutos")) + " min";
  else t += comun::py_str(valor(cfg, "generaciones")) + " generaciones";
  const Json& ranking = cfg.contains("ranking") ? cfg["ranking"] : Json("nota");
  return t + " · ranking " + comun::py_str(ranking);
}

// The generation in progress as the generator's state file tells it ("0" when
// the file or the key is missing or the file is damaged).
std::string generacion_actual() {
  const Json est = generador::leer(generador::ESTADO(), Json::object());
  if (!est.is_object() || !est.contains("generacion")) return "0";
  return comun::py_str(est["generacion"]);
}

// Waits while a generator started by someone else runs. False when the flow
// was stopped meanwhile.
bool esperar_generador_libre(const std::string& nombre, Json& e) {
  if (!tareas::viva(GENERAR)) return true;
  apuntar(nombre, e, "El generador está ocupado con otra búsqueda: espero a que termine…");
  while (tareas::viva(GENERAR) && !parado(nombre)) reloj().dormir(ESPERA);
  return !parado(nombre);
}

// Polls the running generator until it ends, asking it to stop at the time
// limit or when the flow is stopped, and shows its progress in "paso".
void vigilar(const std::string& nombre, Json& e, double t0, double limite) {
  Reloj& r = reloj();
  r.dormir(PRIMERA_ESPERA);
  // The stop file is written once: the generator removes it as it ends, and
  // writing it again while the process exits would leave it behind.
  bool pedido = false;
  while (tareas::viva(GENERAR)) {
    const double pasado = r.ahora() - t0;
    if (!pedido && (parado(nombre) || (limite != 0 && pasado >= limite))) {
      comun::escribir_atomico(generador::PARAR(), "");
      pedido = true;
    }
    e["paso"] = "generando · " + std::to_string(static_cast<std::int64_t>(pasado / 60)) + " min · generación " +
                generacion_actual();
    guardar_estado(nombre, e);
    r.dormir(ESPERA);
  }
}

}  // namespace

std::vector<std::string> generar(const std::string& nombre, const Json& f, Json& e) {
  comprobar_nombre(nombre);
  if (!esperar_generador_libre(nombre, e)) return {};
  const Conocidas antes = todas();
  const Json cfg = config_del_flujo(f);
  // The limit is worked out before the launch, so a bad value never leaves a
  // generator running without one.
  const double limite = interno::como_float(o(valor(f, "minutos"), 0)) * 60;
  generador::escribir(generador::CONFIG(), cfg);
  fs::remove(generador::PARAR());
  // Bound to this task: killed, the flow no longer enforces the limits, and
  // its generator stops by itself.
  interno::generador_lanzado = tareas::lanzar_ligada(GENERAR, "generador").pid();
  const double t0 = reloj().ahora();
  apuntar(nombre, e, linea_inicio(f, cfg, limite));
  vigilar(nombre, e, t0, limite);

  std::vector<std::string> nuevas;
  for (const auto& [id, registro] : todas())
    if (!antes.contains(id)) nuevas.push_back(id);  // std::map: already in ascending order
  apuntar(nombre, e, "Generación terminada: " + std::to_string(nuevas.size()) + " estrategias nuevas en el banco");
  return nuevas;
}

}  // namespace flujo
