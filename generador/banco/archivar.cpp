// Strategies whose road is over leave the bank for an archive: failed exams to
// the suspended archive, fully tested strategies to archivo_probadas.jsonl.

#include "generador/banco/archivar.hpp"

#include <vector>

#include "generador/banco/admision.hpp"
#include "generador/banco/archivo.hpp"
#include "generador/banco/vaciar.hpp"
#include "generador/banco/migrar.hpp"
#include "generador/banco/curvas.hpp"
#include "generador/banco/banco.hpp"
#include "generador/banco/leer.hpp"
#include "generador/banco/escribir.hpp"

namespace generador {

std::set<std::string> cambiar_ids(const std::function<void(std::set<std::string>& ids)>& cambiar) {
  fs::path ruta = _arch().second;
  std::set<std::string> ids;
  for (const Json& id : leer_de_tipo(ruta, Json::array())) {
    if (!id.is_string()) throw comun::TypeError("archived id " + comun::py_str(id) + " is not a text");
    ids.insert(id.get<std::string>());
  }
  cambiar(ids);
  escribir(ruta, Json(ids));  // std::set keeps them in ascending text order
  return ids;
}

int sacar_al_archivo(const fs::path& archivo, const std::function<std::optional<Json>(const Json& e)>& linea_de) {
  std::lock_guard<std::mutex> hilo(CERROJO_R);
  int n = 0;
  modificar_banco([&](Json& banco) {
    std::vector<Json> lineas;
    std::set<std::string> salen;
    for (const Json& e : banco) {
      if (auto linea = linea_de(e)) {
        salen.insert(id_de(e));
        lineas.push_back(std::move(*linea));
      }
    }
    if (lineas.empty()) return false;
    // The lines are appended once the ids file has been read: a damaged ids
    // file stops the call with the archive as it was, instead of adding the
    // same lines again at every call. Every archived id leaves, also one
    // archived earlier that is back in the bank.
    const std::set<std::string> ids = cambiar_ids([&](std::set<std::string>& s) {
      for (const Json& linea : lineas) anexar_archivo(archivo, linea);
      s.insert(salen.begin(), salen.end());
    });
    Json quedan = Json::array();
    for (Json& e : banco) {
      const Json& id = e["id"];
      if (!id.is_string() || !ids.count(id.get<std::string>())) quedan.push_back(std::move(e));
    }
    banco = std::move(quedan);
    n = static_cast<int>(lineas.size());
    return true;
  });
  return n;
}

int archivar_suspendidas() {
  return sacar_al_archivo(_arch().first, [](const Json& e) -> std::optional<Json> {
    auto examen = e.find("examen");
    bool suspendida = examen != e.end() && examen->is_object() && examen->contains("aprobado") &&
                      (*examen)["aprobado"] == false;
    if (!suspendida || puesto(e, "reserva")) return std::nullopt;
    return linea_archivo(e, {{"archivada", comun::hora_local(FORMATO_HORA)}});
  });
}

namespace {

// Why an approved and stress-tested strategy is done: its reserve test, else
// its full robustness verdict; nullopt while it has neither.
std::optional<std::string> motivo(const Json& e) {
  if (puesto(e, "reserva")) {
    const Json& reserva = e["reserva"];
    bool ok = reserva.is_object() && puesto(reserva, "aprobada");
    return std::string("reserva ") + (ok ? "aprobada" : "fallida");
  }
  if (puesto(e, "pro")) {
    const Json& pro = e["pro"];
    Json veredicto = pro.is_object() && pro.contains("veredicto") ? pro["veredicto"] : Json();
    return "robustez profesional: " +
           (veredicto.is_string() ? veredicto.get<std::string>() : comun::py_str(veredicto));
  }
  return std::nullopt;
}

}  // namespace

int archivar_probadas() {
  return sacar_al_archivo(BASE() / ARCHIVO_PROBADAS, [](const Json& e) -> std::optional<Json> {
    if (!aprobado(e) || !puesto(e, "estres")) return std::nullopt;
    auto m = motivo(e);
    if (!m) return std::nullopt;
    return linea_archivo(e, {{"motivo_archivo", *m}, {"archivada", comun::hora_local(FORMATO_HORA)}});
  });
}

}  // namespace generador
