// Keeps a task process to a share of one CPU core by sleeping between calls.

#include "generador/examen/limitador.hpp"

#include <atomic>
#include <chrono>
#include <cmath>
#include <ctime>
#include <thread>

#include "generador/examen/examinador.hpp"
#include "generador/examen/confianza.hpp"
#include "generador/examen/reserva.hpp"
#include "generador/examen/tarea.hpp"
#include "generador/evaluacion/labgen.hpp"
#include "generador/banco/banco.hpp"
#include "generador/banco/cerrojo.hpp"
#include "generador/banco/escribir.hpp"
#include "rutas/rutas.hpp"

namespace generador {

double TOPE_CPU = 1.0;
Marca RELOJ;

namespace {

// Below this much CPU since the mark a step neither sleeps nor moves the mark,
// so the process sleeps in few longer pieces.
constexpr double CPU_MINIMA = 0.05;

double cpu_proceso() {
  timespec ts{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

double pared_monotona() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

void dormir_real(double s) { std::this_thread::sleep_for(std::chrono::duration<double>(s)); }

Relojes& relojes() {
  static Relojes r = relojes_reales();
  return r;
}

std::atomic<bool> envuelto{false};
Escritor escritor_previo = &escribir_json;

// A throttle step that never sleeps while this thread holds a file lock of the
// bank folder: the CPU used meanwhile is paid at the step taken when the lock
// is released, so the share over the process stays the same.
void frenar_sin_cerrojo() {
  if (!cerrojo_en_mano()) frenar();
}

void escribir_frenado(const fs::path& ruta, const Json& datos) {
  frenar_sin_cerrojo();
  escritor_previo(ruta, datos);
  frenar_sin_cerrojo();
}

}  // namespace

Relojes relojes_reales() { return Relojes{&cpu_proceso, &pared_monotona, &dormir_real}; }

Relojes instalar_relojes(Relojes r) {
  Relojes viejo = std::move(relojes());
  relojes() = std::move(r);
  return viejo;
}

bool sin_limite(double tope) { return !std::isfinite(tope) || tope <= 0 || tope >= 1; }

void frenar() {
  if (sin_limite(TOPE_CPU)) return;
  Relojes& r = relojes();
  const double c = r.cpu();
  const double w = r.pared();
  if (!RELOJ.cpu || !RELOJ.pared) {
    RELOJ = Marca{c, w};
    return;
  }
  const double dc = c - *RELOJ.cpu;
  const double dw = w - *RELOJ.pared;
  if (dc < CPU_MINIMA) return;
  const double s = dc / TOPE_CPU - dw;
  if (s > 0) r.dormir(s);
  RELOJ = Marca{r.cpu(), r.pared()};
}

void limitar(double tope) {
  TOPE_CPU = tope;
  if (envuelto.exchange(true)) return;
  escritor_previo = instalar_escritor(&escribir_frenado);
  instalar_freno(&frenar_sin_cerrojo);
  instalar_freno_cerrojos(&frenar);
}

bool limitado() { return envuelto.load(); }

void frenar_si_limitado() {
  if (envuelto.load(std::memory_order_relaxed)) frenar();
}

double tope_de_ajustes(const std::string& clave, double defecto) {
  const Json a = rutas::ajustes();
  const auto it = a.find(clave);
  if (it == a.end()) return defecto;
  if (it->is_string()) return comun::py_float(it->get<std::string>());
  return comun::a_double(*it);
}

}  // namespace generador
