/*
 * Runs one short task as a separate process and turns its answer file into the returned JSON. Each
 * call clears the old answer, launches, waits, and reads under one lock.
 */
#include "servidor/acciones/ib.hpp"

#include <mutex>
#include <system_error>

#include "tareas/tareas.hpp"

namespace servidor::acciones {

namespace {

Json fallo(const char* texto) { return Json{{"ok", false}, {"texto", texto}}; }

}  // namespace

Json ib_sincrono(const ServiciosMercado& m, const std::vector<std::string>& args, std::chrono::duration<double> espera) {
  static std::mutex uno_a_la_vez;
  std::lock_guard<std::mutex> g(uno_a_la_vez);
  const fs::path respuesta = m.respuesta_ib();
  std::error_code ec;
  fs::remove(respuesta, ec);  // an earlier answer is never taken for this one
  tareas::Proceso p = tareas::lanzar("ib_" + args.at(0), "ib", tareas::Args(args));
  if (!p.esperar(espera.count())) {
    p.matar();
    // Waits for the killed process to end before the lock is released, so it cannot write its
    // answer during the next call.
    p.esperar();
    return fallo("Interactive Brokers no responde. ¿Está TWS abierto y con la API activada?");
  }
  // A missing answer and one that is no valid JSON both end in the no-answer failure below.
  try {
    if (auto texto = comun::leer_texto(respuesta)) return comun::loads(*texto);
  } catch (const std::exception&) {
  }
  return fallo("No hubo respuesta de Interactive Brokers.");
}

}  // namespace servidor::acciones
