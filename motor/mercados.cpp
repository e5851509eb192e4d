// The markets of the data folder, the minute registries and the timeframe choice.
#include <mutex>

#include "motor/interno.hpp"
#include "motor/motor.hpp"

namespace motor {

namespace {

// Readers copy the pointer under the mutex and then read without it; mercados()
// builds a new registry aside and swaps it in.
std::mutex mutex_minutos;
std::shared_ptr<const Minutos> registro_minutos = std::make_shared<const Minutos>();

}  // namespace

void interno::vaciar_minutos() {
  auto vacio = std::make_shared<const Minutos>();
  std::lock_guard<std::mutex> g(mutex_minutos);
  registro_minutos = std::move(vacio);
}

std::shared_ptr<const Minutos> minutos() {
  std::lock_guard<std::mutex> g(mutex_minutos);
  return registro_minutos;
}

std::shared_ptr<const std::map<Clave, TablaMin>> MIN() {
  auto m = minutos();
  return {m, &m->MIN};
}

std::shared_ptr<const std::set<Clave>> SOLO_MIN() {
  auto m = minutos();
  return {m, &m->SOLO_MIN};
}

bool horario(const Clave& k) { return !k.simbolo.starts_with("Y-"); }

std::string base(const Clave& k) { return horario(k) ? k.simbolo : k.simbolo.substr(2); }

}  // namespace motor
