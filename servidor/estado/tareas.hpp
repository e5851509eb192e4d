// The server's helpers over the generator module's tasks, and the watchdog
// that keeps the examiner process alive.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "servidor/servicios.hpp"

namespace servidor {

// Whether the task `clave` is alive (a dead task's record is removed on the way).
bool en_marcha(const ServiciosTareas& t, const std::string& clave = "generar");

// Starts a generator-module task with `args` as its arguments, under the key
// "examen" or "reserva" when that is the first argument, else "generar".
// Does not test whether the key is alive: the callers do.
void lanzar(const ServiciosTareas& t, const std::vector<std::string>& args = {});

// The strategy id the live robustness task works on ("?" when its record has
// no arguments); nullopt when no robustness task is alive.
std::optional<std::string> pro_en_marcha(const ServiciosTareas& t);

// One round of the watchdog: starts the task "examinador" when it is not
// alive; a failure is printed as one line "examinador: " and its text.
void vigilar_examinador(const ServiciosTareas& t);

// A thread that runs `ronda` at once and then every `periodo`, until the
// object is destroyed.
class Ronda {
 public:
  Ronda(std::function<void()> ronda, std::chrono::duration<double> periodo);
  ~Ronda();
  Ronda(const Ronda&) = delete;
  Ronda& operator=(const Ronda&) = delete;

 private:
  std::mutex m_;
  std::condition_variable cv_;
  bool parar_ = false;
  std::thread hilo_;
};

// The watchdog thread: a round at once, then one every `periodo`, until the
// object is destroyed.
class Examinador {
 public:
  Examinador(ServiciosTareas t, std::chrono::duration<double> periodo)
      : ronda_([t = std::move(t)] { vigilar_examinador(t); }, periodo) {}

 private:
  Ronda ronda_;
};

}  // namespace servidor
