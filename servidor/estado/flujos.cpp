/*
 * Reads the workflow folder into rows and tells which workflow runs. Each one is a pair of files,
 * `<name>.json` with the definition and `<name>.estado.json` with the state, which flujos_lista
 * joins and fila_en_marcha then reads. flujo_en_tarea asks the task record instead of the files.
 */
#include "servidor/estado/flujos.hpp"

#include <algorithm>
#include <filesystem>
#include <vector>

#include "generador/generador.hpp"
#include "servidor/estado/globales.hpp"
#include "tareas/tareas.hpp"

namespace servidor {

namespace {

constexpr std::size_t LARGO_NOMBRE = 40;

bool de_nombre(char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-'; }

// A file read as a map: {} when it is missing, damaged or holds no map.
Json mapa_de_archivo(const fs::path& ruta) {
  Json j = generador::leer(ruta, Json::object());
  return j.is_object() ? j : Json::object();
}

}  // namespace

std::string nombre_flujo(const Json& s) {
  const std::string texto = comun::py_truthy(s) ? comun::py_str(s) : "";
  std::string r;
  bool en_hueco = false;
  // Every byte of a character outside ASCII is outside the allowed set, so a
  // run of such characters is a run of such bytes: one "_" either way.
  for (char c : comun::sin_blancos(texto)) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (de_nombre(c)) {
      r += c;
      en_hueco = false;
    } else if (!en_hueco) {
      r += '_';
      en_hueco = true;
    }
  }
  // The cut comes before the trimming because it can leave a "_" at the end. Only ASCII is left by
  // now, so no character is split. " Mi Flujo (2)!" has become "mi_flujo_2_" here and leaves as
  // "mi_flujo_2".
  r.resize(std::min(r.size(), LARGO_NOMBRE));
  const auto a = r.find_first_not_of('_');
  if (a == std::string::npos) return "";
  return r.substr(a, r.find_last_not_of('_') - a + 1);
}

Json flujos_lista() {
  const fs::path& carpeta = estado().FLUJOS;
  fs::create_directories(carpeta);
  std::vector<std::string> archivos;
  for (const auto& e : fs::directory_iterator(carpeta)) {
    std::string nombre = e.path().filename().string();
    // State files end in ".json" as well; without the second test "a.estado.json" would be listed
    // as a workflow named "a.estado".
    if (nombre.ends_with(".json") && !nombre.ends_with(".estado.json")) archivos.push_back(std::move(nombre));
  }
  std::sort(archivos.begin(), archivos.end());
  Json lista = Json::array();
  for (const std::string& archivo : archivos) {
    const std::string n = archivo.substr(0, archivo.size() - 5);
    Json est = mapa_de_archivo(carpeta / (n + ".estado.json"));
    // A process that was killed cannot clear its own flag, so the flag counts only while its pid
    // is alive.
    if (comun::py_truthy(est.value("en_marcha", Json(false))) && !tareas::pid_vivo(est.value("pid", Json(0)))) {
      est["en_marcha"] = false;
      est["paso"] = "interrumpido";
    }
    lista.push_back(Json{{"nombre", n}, {"flujo", mapa_de_archivo(carpeta / archivo)}, {"estado", std::move(est)}});
  }
  return lista;
}

bool fila_en_marcha(const Json& fila) { return comun::py_truthy(fila.at("estado").value("en_marcha", Json(false))); }

std::optional<std::string> flujo_en_tarea(const ServiciosTareas& t) {
  const auto ficha = t.info("flujo");
  if (!ficha) return std::nullopt;
  const Json args = ficha->value("args", Json::array());
  if (!args.is_array() || args.empty()) return "";
  return comun::py_str(args[0]);
}

}  // namespace servidor
