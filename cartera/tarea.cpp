// The portfolio task: reads a request of the portfolio folder, builds the
// portfolio and writes its result beside it.
#include <algorithm>
#include <iostream>

#include "cartera/cartera.hpp"
#include "generador/generador.hpp"
#include "tareas/tareas.hpp"

namespace cartera {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t LARGO_ERROR = 300;
constexpr std::string_view PETICION = ".peticion.json", RESULTADO = ".json";

// The name of `ruta` when it is a file of the portfolio folder named NAME +
// `sufijo`; "" otherwise.
std::string nombre_en_carpeta(const std::string& ruta, std::string_view sufijo) {
  const fs::path p(ruta);
  const std::string archivo = p.filename().string();
  if (!archivo.ends_with(sufijo)) return "";
  const std::string nombre = archivo.substr(0, archivo.size() - sufijo.size());
  if (!comun::nombre_archivo_valido(nombre)) return "";
  std::error_code e1, e2;
  const fs::path carpeta = fs::weakly_canonical(fs::absolute(p).parent_path(), e1);
  const fs::path propia = fs::weakly_canonical(CARPETA(), e2);
  return !e1 && !e2 && carpeta == propia ? nombre : "";
}

struct Rutas {
  fs::path peticion, resultado;
};

// The two paths of the task, or ValueError with the rule they break.
Rutas rutas_de(const std::vector<std::string>& args) {
  const std::string regla = "La tarea de cartera recibe dos rutas de la carpeta " + CARPETA().string() +
                            ": NOMBRE.peticion.json y NOMBRE.json, con un NOMBRE de 1 a 40 letras "
                            "minúsculas, cifras, «_» o «-».";
  if (args.size() != 2) throw comun::ValueError(regla);
  const std::string nombre = nombre_en_carpeta(args[0], PETICION);
  if (nombre.empty() || nombre_en_carpeta(args[1], RESULTADO) != nombre) throw comun::ValueError(regla);
  return {CARPETA() / (nombre + std::string(PETICION)), CARPETA() / (nombre + std::string(RESULTADO))};
}

Json leer_peticion(const fs::path& ruta) {
  const auto texto = comun::leer_texto(ruta);
  if (!texto) throw comun::ErrorPy("FileNotFoundError", "No existe la petición " + ruta.string());
  return comun::loads(*texto);
}

Json error_de(const std::string& descripcion) {
  Json r = Json::object();
  r["ok"] = false;
  r["texto"] = comun::cortar("Error: " + descripcion, LARGO_ERROR);
  return r;
}

// The build, or its error form: no failure of the build escapes.
Json resultado(const Json& peticion) {
  try {
    return construir(peticion, [](const std::string& id) { return serie(id); });
  } catch (const std::exception& e) {
    return error_de(comun::texto_error(e));
  } catch (...) {
    return error_de("fallo desconocido al construir la cartera");
  }
}

}  // namespace

int tarea(const std::vector<std::string>& args) {
  tareas::prioridad_baja();
  Rutas rutas;
  Json peticion;
  try {
    rutas = rutas_de(args);
    peticion = leer_peticion(rutas.peticion);
  } catch (const std::exception& e) {
    std::cerr << "No se construye la cartera: " << comun::texto_error(e) << std::endl;
    return 1;
  }
  Json r = resultado(peticion);
  r["peticion"] = peticion;
  try {
    generador::escribir(rutas.resultado, r);
  } catch (const std::exception& e) {
    std::cerr << "No se pudo guardar el resultado de la cartera: " << comun::texto_error(e) << std::endl;
    return 1;
  }
  std::cout << comun::py_str(r["texto"]) << std::endl;
  return 0;
}

}  // namespace cartera
