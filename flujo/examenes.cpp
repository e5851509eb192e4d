// Steps 3 and 4 of a round: the examiner judges the candidates in its own
// process; the flow makes sure it runs, waits for the verdicts it stores and
// keeps the approved candidates (and, when asked, those fit for demo).
#include <algorithm>
#include <optional>
#include <set>

#include "flujo/interno.hpp"
#include "generador/generador.hpp"
#include "motor/motor.hpp"
#include "tareas/tareas.hpp"

namespace flujo {

namespace {

using interno::valor;

constexpr double ESPERA = 30;  // seconds between passes

std::string unir(const std::vector<std::string>& ids) {
  std::string t;
  for (const std::string& id : ids) t += (t.empty() ? "" : ", ") + id;
  return t;
}

// The ids of the bank as it is now; nullopt when the bank file exists but
// cannot be read, so that nobody is taken for dropped by a full bank.
std::optional<std::set<std::string>> ids_del_banco() {
  std::set<std::string> ids;
  try {
    for (const Json& r : generador::leer_banco(generador::Lectura::estricta))
      if (const Json& id = valor(r, "id"); id.is_string()) ids.insert(id.get<std::string>());
  } catch (const std::exception&) {
    return std::nullopt;
  }
  return ids;
}

bool aprobada(const std::string& id) {
  return comun::py_truthy(valor(valor(resultados(id), "examen"), "aprobado"));
}

// One pass over the pending ids: those settled are removed.
void una_pasada(const std::string& nombre, Json& e, std::vector<std::string>& pendientes) {
  const auto en_banco = ids_del_banco();
  std::vector<std::string> listas;
  for (const std::string& id : pendientes) {
    const Json r = resultados(id);
    const Json& examen = valor(r, "examen");
    if (comun::py_truthy(examen)) {
      if (!comun::py_truthy(valor(examen, "aprobado")) || comun::py_truthy(valor(r, "estres"))) listas.push_back(id);
    } else if (en_banco && !en_banco->contains(id)) {
      listas.push_back(id);
      apuntar(nombre, e, id + " salió del banco (lleno) antes del examen: no cuenta");
    }
  }
  std::erase_if(pendientes, [&](const std::string& id) {
    return std::find(listas.begin(), listas.end(), id) != listas.end();
  });
}

}  // namespace

std::vector<std::string> examenes(const std::string& nombre, const Json& f, Json& e,
                                  const std::vector<std::string>& ids) {
  comprobar_nombre(nombre);
  if (ids.empty()) return {};
  if (!tareas::viva("examinador")) {
    tareas::lanzar("examinador", "generador", {"examinador"});
    apuntar(nombre, e, "Examinador arrancado");
  }
  Reloj& r = reloj();
  const double t0 = r.ahora();
  std::vector<std::string> pendientes = ids;
  while (!pendientes.empty() && !parado(nombre) && r.ahora() - t0 < ESPERA_EXAMEN_H * 3600.0) {
    una_pasada(nombre, e, pendientes);
    e["paso"] = "examen · faltan " + std::to_string(pendientes.size()) + " de " + std::to_string(ids.size());
    guardar_estado(nombre, e);
    if (!pendientes.empty()) r.dormir(ESPERA);
  }
  if (!pendientes.empty())
    apuntar(nombre, e, "Sin veredicto a tiempo: " + unir(pendientes) + " (quedan para la próxima revisión)");

  std::vector<std::string> aprob;
  for (const std::string& id : ids)
    if (aprobada(id)) aprob.push_back(id);
  apuntar(nombre, e,
          "Examen (7 criterios + azar p < " + comun::py_repr(motor::LISTON_BUSQUEDA) + "): aprueban " +
              std::to_string(aprob.size()) + " de " + std::to_string(ids.size()) +
              (aprob.empty() ? "" : " (" + unir(aprob) + ")"));
  if (!comun::py_truthy(valor(f, "exigir_estres"))) return aprob;
  std::vector<std::string> ok;
  for (const std::string& id : aprob) {
    const Json v = valor(valor(resultados(id), "estres"), "veredicto");
    if (v.is_string() && v.get<std::string>() == "Pasar a demo") ok.push_back(id);
  }
  apuntar(nombre, e,
          "Prueba de estrés («Pasar a demo»): pasan " + std::to_string(ok.size()) + " de " + std::to_string(aprob.size()));
  return ok;
}

}  // namespace flujo
