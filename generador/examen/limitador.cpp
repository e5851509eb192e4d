// Keeps a task process to a share of CPU cores by sleeping between calls.

#include "generador/examen/limitador.hpp"

#include <atomic>
#include <chrono>
#include <cmath>
#include <ctime>
#include <thread>

#include "generador/evaluacion/labgen.hpp"
#include "generador/banco/banco.hpp"
#include "generador/banco/cerrojo.hpp"
#include "generador/banco/escribir.hpp"
#include "rutas/rutas.hpp"

namespace generador {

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

// The limiter whose steps the wrapped calls take.
std::atomic<Limitador*> activo{nullptr};
std::atomic<bool> envuelto{false};
Escritor escritor_previo = &escribir_bytes;

void paso() {
  if (Limitador* l = activo.load(std::memory_order_acquire)) l->frenar();
}

// A throttle step that never sleeps while this thread holds a file lock of the
// bank folder: the CPU used meanwhile is paid at the step taken when the lock
// is released, so the share over the process stays the same.
void paso_sin_cerrojo() {
  if (!cerrojo_en_mano()) paso();
}

void escribir_frenado(const fs::path& ruta, std::string_view texto) {
  paso_sin_cerrojo();
  escritor_previo(ruta, texto);
  paso_sin_cerrojo();
}

}  // namespace

Relojes relojes_reales() { return Relojes{&cpu_proceso, &pared_monotona, &dormir_real}; }

bool sin_limite(double tope) { return !std::isfinite(tope) || tope <= 0 || (tope >= 1 && tope < 2); }

Limitador::Limitador(double tope, Relojes relojes) : tope_(tope), relojes_(std::move(relojes)) {}

Marca Limitador::marca() const {
  std::lock_guard<std::mutex> l(cerrojo_);
  return marca_;
}

void Limitador::frenar() {
  if (sin_limite(tope_)) return;
  // Held through the sleep: the other threads' steps wait for it.
  std::lock_guard<std::mutex> l(cerrojo_);
  const double c = relojes_.cpu();
  const double w = relojes_.pared();
  if (!marca_.cpu || !marca_.pared) {
    marca_ = Marca{c, w};
    return;
  }
  const double dc = c - *marca_.cpu;
  const double dw = w - *marca_.pared;
  if (dc < CPU_MINIMA) return;
  const double s = dc / tope_ - dw;
  if (s > 0) relojes_.dormir(s);
  marca_ = Marca{relojes_.cpu(), relojes_.pared()};
}

void instalar_limitador(Limitador* lim) {
  activo.store(lim, std::memory_order_release);
  if (envuelto.exchange(true)) return;
  escritor_previo = instalar_escritor(&escribir_frenado);
  instalar_freno(&paso_sin_cerrojo);
  instalar_freno_cerrojos(&paso);
}

double tope_de_ajustes(const std::string& clave, double defecto) {
  const Json a = rutas::ajustes();
  const auto it = a.find(clave);
  if (it == a.end()) return defecto;
  if (it->is_string()) return comun::py_float(it->get<std::string>());
  return comun::a_double(*it);
}

}  // namespace generador
