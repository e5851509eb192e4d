#include "servidor/acciones/robustez.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>
#include <system_error>

#include "servidor/estado/robustez.hpp"
#include "servidor/estado/tareas.hpp"

namespace servidor::acciones {

namespace {

// The request's id as text, without surrounding blanks, in upper case.
std::string id_pedido(const Json& peticion) {
  auto it = peticion.find("id");
  return mayusculas(comun::sin_blancos(it == peticion.end() ? std::string() : comun::py_str(*it)));
}

}  // namespace

RespuestaAccion pro(const Json& peticion, const ContextoAccion& ctx) {
  const std::string id = id_pedido(peticion);
  if (!id_estrategia(id)) return {false, "Escribe un ID válido, por ejemplo G00012."};
  const ServiciosTareas& t = ctx.servicios.tareas;
  // The test for a live task and the start are one step: two requests at
  // once start one task.
  static std::mutex cerrojo;
  std::lock_guard<std::mutex> g(cerrojo);
  if (auto vivo = pro_en_marcha(t)) return {false, "Ya hay una robustez en curso (" + *vivo + "). Solo una a la vez."};
  auto it = peticion.find("rapido");
  const bool rapido = it != peticion.end() && comun::py_truthy(*it);
  std::vector<std::string> args = {id};
  if (rapido) args.push_back("rapido");
  // The report, created or emptied, receives the task's whole output.
  const fs::path informe = ruta_informe(id, rapido);
  const int fd = ::open(informe.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0)
    throw fs::filesystem_error("no se pudo abrir el informe", informe, std::error_code(errno, std::generic_category()));
  try {
    t.lanzar_a("robustez", "robustez", args, fd);
  } catch (...) {
    ::close(fd);
    throw;
  }
  ::close(fd);
  return {true, "Robustez profesional de " + id + " en marcha: " +
                    (rapido ? "el informe se va escribiendo en la vista Robustez (rápida, sin matriz)."
                            : "el informe se va escribiendo en la vista Robustez (completa, con la matriz: tarda más que la rápida).")};
}

}  // namespace servidor::acciones
