// Step 5 of a round: the professional robustness test of each approved
// strategy, one at a time, in a task of its own whose report goes to a file.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "flujo/interno.hpp"
#include "tareas/tareas.hpp"

namespace flujo {

namespace {

using interno::valor;

constexpr const char* ROBUSTEZ = "robustez";  // the robustness task's key and module
constexpr double ESPERA = 20;                 // seconds between looks at a busy slot

// A report file opened for writing (created or emptied), closed at the end of scope.
class Informe {
 public:
  explicit Informe(const fs::path& ruta) : fd_(::open(ruta.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600)) {
    if (fd_ < 0)
      throw comun::ErrorPy("OSError", "no se pudo abrir " + ruta.string() + ": " + std::strerror(errno));
  }
  ~Informe() { ::close(fd_); }
  Informe(const Informe&) = delete;
  Informe& operator=(const Informe&) = delete;
  int fd() const { return fd_; }

 private:
  int fd_;
};

// Waits while another robustness test runs. False when the flow was stopped meanwhile.
bool esperar_turno(const std::string& nombre, Json& e) {
  while (tareas::viva(ROBUSTEZ)) {
    if (parado(nombre)) return false;
    e["paso"] = "robustez · esperando a otra prueba en curso";
    guardar_estado(nombre, e);
    reloj().dormir(ESPERA);
  }
  return true;
}

// Runs the test of one strategy and returns its verdict ("" when the test
// stored none). A block that was already there before the test and did not
// change is an earlier test's result, not this one's.
std::string probar(const std::string& id, bool rap) {
  const char* bloque = rap ? "pro_rapida" : "pro";
  const Json antes = valor(resultados(id), bloque);
  {
    Informe informe(INFORMES() / (id + (rap ? "_rapida.txt" : ".txt")));
    tareas::Args args = rap ? tareas::Args{id, "rapido"} : tareas::Args{id};
    tareas::lanzar(ROBUSTEZ, ROBUSTEZ, args, {}, true, informe.fd());
  }
  const Json ahora = valor(resultados(id), bloque);
  if (!comun::py_truthy(ahora) || ahora == antes) return "";
  const Json& v = valor(ahora, "veredicto");
  return comun::py_truthy(v) ? comun::py_str(v) : "";
}

}  // namespace

bool id_valido(std::string_view id) {
  if (id.size() < 2 || id.size() > 20 || id[0] != 'G') return false;
  return id.find_first_not_of("0123456789", 1) == std::string_view::npos;
}

std::vector<std::string> robustez(const std::string& nombre, const Json& f, Json& e,
                                  const std::vector<std::string>& ids) {
  comprobar_nombre(nombre);
  const Json modo = interno::o(valor(f, "robustez"), "rapida");
  if ((modo.is_string() && modo.get<std::string>() == "no") || ids.empty()) return ids;
  const std::string texto_modo = comun::py_str(modo);
  const bool rap = texto_modo == "rapida" && modo.is_string();
  std::vector<std::string> finales;
  for (std::size_t n = 1; n <= ids.size(); ++n) {
    const std::string& id = ids[n - 1];
    if (parado(nombre) || !esperar_turno(nombre, e)) return finales;
    e["paso"] = "robustez " + texto_modo + " · " + id + " (" + std::to_string(n) + " de " +
                std::to_string(ids.size()) + ")";
    guardar_estado(nombre, e);
    // An id from a bank file names the report file: only a proper id does.
    const std::string v = id_valido(id) ? probar(id, rap) : "";
    apuntar(nombre, e, "Robustez " + texto_modo + " de " + id + ": " + (v.empty() ? "error" : v));
    if (v == (rap ? "ORIENTATIVA" : "ROBUSTA")) finales.push_back(id);
  }
  return finales;
}

}  // namespace flujo
