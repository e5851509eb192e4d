// Running state of the engine (bank folder, register, class, capital, minute
// registries), the cost of one trade and the progress line.
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "motor/interno.hpp"
#include "motor/motor.hpp"
#include "rutas/rutas.hpp"

namespace motor {

namespace {

// All fields are guarded by mutex_estado. While listo is false the rest are placeholders that no
// accessor hands out.
struct Estado {
  bool listo = false;
  fs::path base, registro;
  std::optional<std::string> clase;
  double cap = 10000.0;
};

std::mutex mutex_estado;
Estado estado;

// The capital setting as a number; 10000.0 unless it is (or reads as) a finite number above 0.
double capital_de(const comun::Json& ajustes) {
  constexpr double defecto = 10000.0;
  if (!ajustes.is_object() || !ajustes.contains("capital")) return defecto;
  const comun::Json& v = ajustes["capital"];
  double x = defecto;
  if (comun::es_numero(v)) {
    x = v.get<double>();
  } else if (v.is_string()) {
    try {
      x = comun::py_float(v.get<std::string>());
    } catch (const std::exception&) {
      return defecto;
    }
  } else {
    return defecto;
  }
  // Zero, negative, infinite and NaN values fall back too: "2500" gives 2500, while "-5" and "inf"
  // give 10000.
  return std::isfinite(x) && x > 0 ? x : defecto;
}

// Touches none of the state behind the mutex, so it runs without the lock. It leaves clase empty,
// so each load forgets the class.
Estado cargar() {
  Estado nuevo;
  nuevo.base = rutas::BANCO();
  nuevo.registro = nuevo.base / "registro.jsonl";
  nuevo.cap = capital_de(rutas::ajustes());
  nuevo.listo = true;
  return nuevo;
}

// The state, loaded on first use when iniciar() was not called.
Estado& listo(std::unique_lock<std::mutex>& candado) {
  // Loading happens with the mutex released, so another thread may finish first; the second check
  // then keeps that thread's state and whatever was set on it since. The returned reference may be
  // used only while the caller holds the lock.
  if (!estado.listo) {
    candado.unlock();
    Estado nuevo = cargar();
    candado.lock();
    if (!estado.listo) estado = std::move(nuevo);
  }
  return estado;
}

}  // namespace

void iniciar() {
  Estado nuevo = cargar();
  {
    std::lock_guard<std::mutex> g(mutex_estado);
    estado = std::move(nuevo);
  }
  interno::vaciar_minutos();
}

fs::path BASE() {
  std::unique_lock<std::mutex> g(mutex_estado);
  return listo(g).base;
}

fs::path REGISTRO() {
  std::unique_lock<std::mutex> g(mutex_estado);
  return listo(g).registro;
}

// Loads first if needed; a path stored before loading would be overwritten by the first later
// load.
void REGISTRO(fs::path ruta) {
  std::unique_lock<std::mutex> g(mutex_estado);
  listo(g).registro = std::move(ruta);
}

std::optional<std::string> CLASE() {
  std::unique_lock<std::mutex> g(mutex_estado);
  return listo(g).clase;
}

void CLASE(std::optional<std::string> clase) {
  std::unique_lock<std::mutex> g(mutex_estado);
  listo(g).clase = std::move(clase);
}

double CAP() {
  std::unique_lock<std::mutex> g(mutex_estado);
  return listo(g).cap;
}

// A 1000 dollar forex trade costs 0.0001 + 4 / 1000 = 0.0041. Both lookups come before the zero
// check, so an unknown class with size 0 gives KeyError.
double coste(std::string_view clase, double tam) {
  double fraccion = BASE_COSTE.at(clase);
  double comision = COMISION.at(clase);
  if (tam == 0) throw comun::ZeroDivisionError();
  return fraccion + comision / tam;
}

void log(std::string_view t) {
  std::string linea = comun::hora_local("%d/%m %H:%M:%S");
  linea += ' ';
  linea += t;
  linea += '\n';
  // The whole line goes out in one fwrite, so lines from two threads do not mix.
  if (std::fwrite(linea.data(), 1, linea.size(), stdout) != linea.size() || std::fflush(stdout) != 0)
    throw comun::ErrorPy("OSError", std::string("cannot write to standard output: ") + std::strerror(errno));
}

}  // namespace motor
