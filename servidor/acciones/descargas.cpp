#include "servidor/acciones/descargas.hpp"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <exception>
#include <iostream>
#include <mutex>
#include <thread>

#include "descargar/descargar.hpp"
#include "generador/generador.hpp"
#include "servidor/estado/globales.hpp"
#include "servidor/estado/retos.hpp"
#include "servidor/estado/tareas.hpp"

namespace servidor::acciones {

namespace {

constexpr size_t MAX_IDS = 200;
constexpr size_t MAX_CONTRATOS = 30;
constexpr double ANOS_COLA = 2;
const char* const TIPOS_IB[] = {"STK", "IND", "CASH", "CMDTY", "FUT", "CONTFUT", "CRYPTO"};

// Held around every change of the queue and every start of a download. The
// watcher enters the action "descargar" while it holds it: recursive.
std::recursive_mutex& cerrojo() {
  static std::recursive_mutex m;
  return m;
}

std::atomic<int> vigilantes{0};

// The members of a list as the request gives them: a list's elements, a
// map's keys; nothing for a false value or a text (no single character is
// an id or a contract). A number or true cannot be walked.
std::vector<Json> miembros(const Json& v) {
  std::vector<Json> r;
  if (!comun::py_truthy(v) || v.is_string()) return r;
  if (v.is_array()) return std::vector<Json>(v.begin(), v.end());
  if (v.is_object()) {
    for (const auto& [clave, _] : v.items()) r.emplace_back(clave);
    return r;
  }
  throw comun::TypeError(std::string("'") + v.type_name() + "' object is not iterable");
}

// The valid market ids among `valores` (each as its text), in order, at most `max`.
std::vector<std::string> ids_validos(const std::vector<Json>& valores, size_t max) {
  std::vector<std::string> ids;
  for (const Json& v : valores) {
    if (ids.size() == max) break;
    std::string id = comun::py_str(v);
    if (descargar::id_valido(id)) ids.push_back(std::move(id));
  }
  return ids;
}

std::string unir(const std::vector<std::string>& partes, const char* sep) {
  std::string r;
  for (const auto& p : partes) r += (r.empty() ? "" : sep) + p;
  return r;
}

// The queue file as a list; a missing, damaged or foreign one is an empty queue.
Json leer_cola() {
  Json cola = generador::leer(estado().COLA_DESCARGA, Json::array());
  return cola.is_array() ? cola : Json::array();
}

void escribir_cola(const Json& cola) { generador::escribir(estado().COLA_DESCARGA, cola); }

RespuestaAccion encolar(const std::vector<std::string>& ids) {
  Json cola = leer_cola();
  Json nuevos = Json::array();
  for (const auto& id : ids)
    if (std::find(cola.begin(), cola.end(), Json(id)) == cola.end()) nuevos.push_back(id);
  size_t n = nuevos.size();
  cola.insert(cola.end(), nuevos.begin(), nuevos.end());
  escribir_cola(cola);
  return {true, "Hay una descarga en marcha: " + std::string(n == 1 ? "añadida" : "añadidas") + " " +
                    std::to_string(n) + " a la cola. Empezarán al terminar."};
}

void estado_inicial(int64_t total, const std::string& actual) {
  descargar::EstadoDescarga e;
  e.total = total;
  e.actual = actual;
  descargar::escribir_estado(e);
}

// The "hechos" of the status file; 0 when the file or the key is missing.
Json hechos_del_estado() {
  Json e = generador::leer(descargar::ESTADO(), Json::object());
  if (!e.is_object()) throw comun::TypeError(std::string("'") + e.type_name() + "' object has no attribute 'get'");
  return e.value("hechos", Json(0));
}

// The status file of a download that is no longer running but never wrote its
// end (the task was killed or crashed): closed as ended, with the interruption
// among its errors, so the interface stops showing it as running.
void cerrar_descarga_muerta(const ServiciosTareas& t) {
  std::lock_guard<std::recursive_mutex> g(cerrojo());
  Json e = generador::leer(descargar::ESTADO(), Json::object());
  if (!e.is_object() || e.value("en_marcha", Json(false)) != Json(true) || en_marcha(t, "descargar")) return;
  const Json actual = e.value("actual", Json(""));
  std::string error = "La descarga se interrumpió antes de terminar";
  if (actual.is_string() && !actual.get_ref<const std::string&>().empty())
    error += " (" + actual.get<std::string>() + ")";
  if (!e["errores"].is_array()) e["errores"] = Json::array();
  e["errores"].push_back(error + ".");
  e["en_marcha"] = false;
  e["actual"] = "";
  e["fin"] = comun::hora_local("%d/%m/%Y %H:%M");
  comun::escribir_atomico(descargar::ESTADO(), comun::dumps_utf8(e));
}

// One watcher on a thread of its own, with copies of what it uses.
void lanzar_vigilante(const ContextoAccion& ctx) {
  ++vigilantes;
  auto cuerpo = [s = ctx.servicios, apagar = ctx.apagar, recargar = ctx.recargar] {
    try {
      Vigilancia v;
      v.viva = [&] { return en_marcha(s.tareas, "descargar"); };
      v.hechos = hechos_del_estado;
      v.recargar = recargar;
      v.seguir_cola = [&] {
        cerrar_descarga_muerta(s.tareas);
        anotar_refrescos();
        seguir_cola(ContextoAccion{s, apagar, recargar});
      };
      v.dormir = [](std::chrono::duration<double> d) { std::this_thread::sleep_for(d); };
      v.periodo = s.mercado.periodo_descarga;
      vigilar_descarga(v);
    } catch (const std::exception& e) {
      std::cerr << "descarga: " << comun::texto_error(e) << std::endl;
    }
    --vigilantes;
  };
  try {
    std::thread(std::move(cuerpo)).detach();
  } catch (...) {
    --vigilantes;
    throw;
  }
}

double a_numero(const Json& v) {
  if (comun::es_numero(v) || v.is_boolean()) return comun::a_double(v);
  throw comun::TypeError(std::string("'>' not supported between instances of '") + v.type_name() + "' and 'int'");
}

// The number of elements of "velas" as the download request carries it.
size_t largo(const Json& v) {
  if (v.is_array() || v.is_object()) return v.size();
  if (!v.is_string()) throw comun::TypeError(std::string("object of type '") + v.type_name() + "' has no len()");
  size_t n = 0;  // code points
  for (unsigned char c : v.get_ref<const std::string&>()) n += (c & 0xC0) != 0x80;
  return n;
}

}  // namespace

double anos_descarga(const Json& valor) {
  if (!comun::py_truthy(valor)) return 2;
  double v;
  try {
    if (valor.is_string()) v = comun::py_float(valor.get_ref<const std::string&>());
    else if (comun::es_numero(valor) || valor.is_boolean()) v = comun::a_double(valor);
    else return 2;
  } catch (const std::exception&) {
    return 2;
  }
  v = v < 10 ? v : 10;
  return v > 0.25 ? v : 0.25;
}

RespuestaAccion descargar(const Json& peticion, const ContextoAccion& ctx) {
  std::vector<std::string> ids = ids_validos(miembros(peticion.value("ids", Json())), MAX_IDS);
  if (ids.empty()) return {false, "Elige algún mercado."};
  std::lock_guard<std::recursive_mutex> g(cerrojo());
  if (en_marcha(ctx.servicios.tareas, "descargar")) return encolar(ids);
  double anos = anos_descarga(peticion.value("anos", Json()));
  estado_inicial(static_cast<int64_t>(ids.size()), "empezando…");
  ctx.servicios.tareas.lanzar("descargar", "descargar", {unir(ids, ","), comun::py_repr(anos)});
  lanzar_vigilante(ctx);
  size_t n = ids.size();
  return {true, "Descargando " + std::to_string(n) + " " + (n == 1 ? "serie" : "series") +
                    ". Puedes seguir usando el programa."};
}

RespuestaAccion ib_descargar(const Json& peticion, const ContextoAccion& ctx) {
  std::lock_guard<std::recursive_mutex> g(cerrojo());
  if (en_marcha(ctx.servicios.tareas, "descargar")) return {false, "Ya hay una descarga en marcha: espera a que termine."};
  Json items = Json::array();
  for (const Json& x : miembros(peticion.value("items", Json()))) {
    if (items.size() == MAX_CONTRATOS) break;
    if (!x.is_object()) continue;
    auto t = x.find("tipo");
    if (t != x.end() && std::find(std::begin(TIPOS_IB), std::end(TIPOS_IB), *t) != std::end(TIPOS_IB))
      items.push_back(x);
  }
  if (items.empty()) return {false, "Elige algún mercado de Interactive Brokers."};
  Json velas = peticion.value("velas", Json());
  if (!comun::py_truthy(velas)) velas = Json::array({"1h", "1d"});
  Json anos = peticion.value("anos", Json());
  if (!comun::py_truthy(anos)) anos = 10;
  Json orden = {{"puerto", peticion.value("puerto", Json())}, {"items", items}, {"velas", velas}, {"anos", anos}};
  estado_inicial(static_cast<int64_t>(items.size() * largo(velas)), "conectando con Interactive Brokers…");
  ctx.servicios.tareas.lanzar("descargar", "ib", {"descargar", comun::dumps(orden)});
  lanzar_vigilante(ctx);
  size_t n = items.size();
  return {true, "Descargando " + std::to_string(n) + " " + (n == 1 ? "mercado" : "mercados") +
                    " de Interactive Brokers (solo lectura)."};
}

void vigilar_descarga(const Vigilancia& v) {
  v.dormir(v.periodo);
  double visto = 0;
  while (v.viva()) {
    double h = a_numero(v.hechos());
    if (h > visto) {
      visto = h;
      v.recargar();
    }
    v.dormir(v.periodo);
  }
  v.recargar();
  v.seguir_cola();
}

void seguir_cola(const ContextoAccion& ctx) {
  std::lock_guard<std::recursive_mutex> g(cerrojo());
  Json cola = leer_cola();
  if (cola.empty()) return;
  std::vector<std::string> validos = ids_validos(std::vector<Json>(cola.begin(), cola.end()), SIZE_MAX);
  Json tomados = Json::array(), resto = Json::array();
  for (const auto& id : validos) (tomados.size() < MAX_IDS ? tomados : resto).push_back(id);
  escribir_cola(resto);
  if (tomados.empty()) return;
  try {
    accion(Json{{"accion", "descargar"}, {"ids", tomados}, {"anos", ANOS_COLA}}, ctx);
  } catch (...) {
    Json ahora = leer_cola();
    tomados.insert(tomados.end(), ahora.begin(), ahora.end());
    escribir_cola(tomados);
    throw;
  }
}

void retomar_descarga(const ContextoAccion& ctx) {
  std::lock_guard<std::recursive_mutex> g(cerrojo());
  if (en_marcha(ctx.servicios.tareas, "descargar")) lanzar_vigilante(ctx);
  else cerrar_descarga_muerta(ctx.servicios.tareas);
}

int vigilantes_activos() { return vigilantes.load(); }

}  // namespace servidor::acciones
