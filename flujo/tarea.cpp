// The flow task: the start of a run, the rounds of the four steps under one
// failure guard, the finalists, and the end steps that always close the state.
#include <unistd.h>

#include <cstdio>
#include <exception>

#include "flujo/interno.hpp"
#include "generador/generador.hpp"
#include "tareas/tareas.hpp"

namespace flujo {

namespace {

using interno::valor;

constexpr std::size_t CORTE_ERROR = 300;  // code points kept of a failure's text

// Sets the keys of a new run over the previous state and announces it.
void empezar(const std::string& nombre, const Json& f, Json& e) {
  e["en_marcha"] = true;
  e["inicio"] = interno::hora_larga();
  e["ronda"] = 0;
  e["paso"] = "empezando";
  e["error"] = nullptr;
  e["pid"] = static_cast<std::int64_t>(::getpid());
  if (!e.contains("finalistas")) e["finalistas"] = Json::array();
  guardar_estado(nombre, e);
  const Json& rondas = valor(f, "rondas");
  apuntar(nombre, e,
          "Flujo «" + nombre + "» en marcha · " + (comun::py_truthy(rondas) ? comun::py_str(rondas) : "sin límite de") +
              " rondas · robustez " + comun::py_str(valor(f, "robustez")));
}

// The finalist record of `id` from its bank or archive record (empty when unknown).
Json finalista(const std::string& id, std::int64_t ronda, const Json& registro, const Json& f) {
  const Json& entrada = valor(valor(registro, "reglas"), "entrada");
  Json r = Json::object();
  r["id"] = id;
  r["ronda"] = ronda;
  r["mercado"] = valor(registro, "mercado");
  r["tf"] = valor(registro, "tf");
  r["regla"] = entrada.is_null() ? "" : comun::cortar(comun::py_str(entrada), 200);
  r["ciegas"] = valor(registro, "ciegas");
  r["hora"] = interno::hora_larga();
  r["robustez"] = valor(f, "robustez");
  return r;
}

// Adds the round's finalists that the state does not hold yet.
void anotar_finalistas(const std::vector<std::string>& ids, const Json& f, Json& e) {
  const Conocidas conocidas = todas();
  Json& lista = e["finalistas"];
  if (!lista.is_array()) lista = Json::array();
  for (const std::string& id : ids) {
    const bool ya = std::any_of(lista.begin(), lista.end(), [&](const Json& x) { return valor(x, "id") == id; });
    if (ya) continue;
    auto it = conocidas.find(id);
    lista.push_back(finalista(id, e["ronda"].get<std::int64_t>(), it == conocidas.end() ? Json::object() : it->second, f));
  }
}

// Whether the round or finalist target has been reached.
bool meta_cumplida(const Json& f, const Json& e) {
  const Json& rondas = valor(f, "rondas");
  const Json& finalistas = valor(f, "finalistas");
  if (comun::py_truthy(rondas) && comun::a_double(e["ronda"]) >= comun::a_double(rondas)) return true;
  return comun::py_truthy(finalistas) &&
         static_cast<double>(e["finalistas"].size()) >= comun::a_double(finalistas);
}

void rondas(const std::string& nombre, const Json& f, Json& e) {
  while (!parado(nombre)) {
    const std::int64_t ronda = e["ronda"].get<std::int64_t>() + 1;
    e["ronda"] = ronda;
    apuntar(nombre, e, "── Ronda " + std::to_string(ronda) + " ──");
    const std::vector<std::string> nuevas = generar(nombre, f, e);
    if (parado(nombre)) break;
    const std::vector<std::string> cand = filtrar(nombre, f, e, nuevas);
    const std::vector<std::string> aprob = examenes(nombre, f, e, cand);
    const std::vector<std::string> finales = robustez(nombre, f, e, aprob);
    anotar_finalistas(finales, f, e);
    apuntar(nombre, e,
            "Ronda " + std::to_string(ronda) + " terminada: " + std::to_string(finales.size()) +
                " finalistas nuevas · " + std::to_string(e["finalistas"].size()) + " en total");
    if (meta_cumplida(f, e)) break;
  }
}

// The end of every run that got past its start.
void terminar(const std::string& nombre, Json& e) {
  // A generator that this run started is stopped also after a failure, so it
  // never goes on without the limit that the flow was enforcing.
  if (tareas::viva("generar")) {
    const auto ficha = tareas::info("generar");
    const bool nuestro = interno::generador_lanzado != 0 && ficha &&
                         valor(*ficha, "pid") == Json(interno::generador_lanzado);
    if (parado(nombre) || nuestro) comun::escribir_atomico(generador::PARAR(), "");
  }
  const bool detenido = parado(nombre);
  e["en_marcha"] = false;
  e["paso"] = detenido ? "parado" : "terminado";
  e["fin"] = interno::hora_larga();
  guardar_estado(nombre, e);
  apuntar(nombre, e,
          std::string("Flujo ") + (parado(nombre) ? "parado" : "terminado") + " · " +
              std::to_string(valor(e, "finalistas").size()) + " finalistas");
  if (parado(nombre)) fs::remove(ruta(nombre, "parar"));
}

}  // namespace

void main(const std::string& nombre) {
  comprobar_nombre(nombre);
  tareas::prioridad_baja();
  interno::generador_lanzado = 0;
  const Json f = leer_flujo(nombre);
  if (f.is_null()) throw comun::ErrorPy("SystemExit", "No existe el flujo «" + nombre + "»");
  fs::remove(ruta(nombre, "parar"));  // a stop request left from an earlier run
  Json e = estado(nombre);
  empezar(nombre, f, e);

  std::exception_ptr fallo_del_registro;
  try {
    rondas(nombre, f, e);
  } catch (const std::exception& ex) {
    const std::string texto = comun::texto_error(ex);
    e["error"] = comun::cortar(texto, CORTE_ERROR);
    try {
      apuntar(nombre, e, comun::cortar("ERROR: " + texto, CORTE_ERROR));
    } catch (...) {
      fallo_del_registro = std::current_exception();  // the end steps still run
    }
  }
  terminar(nombre, e);
  if (fallo_del_registro) std::rethrow_exception(fallo_del_registro);
}

int tarea(const std::vector<std::string>& args) {
  const std::string nombre = args.empty() ? "" : args[0];
  if (!nombre_valido(nombre)) {
    std::fprintf(stderr, "Nombre de flujo no válido: «%s»\n", comun::cortar(nombre, 60).c_str());
    return 1;
  }
  try {
    main(nombre);
  } catch (const comun::ErrorPy& ex) {
    if (ex.tipo() != "SystemExit") throw;
    std::fprintf(stderr, "%s\n", ex.what());
    return 1;
  }
  return 0;
}

}  // namespace flujo
