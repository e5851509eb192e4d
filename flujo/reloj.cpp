#include <chrono>
#include <thread>

#include "flujo/flujo.hpp"

namespace flujo {

namespace {

Reloj real;
Reloj* actual = nullptr;

}  // namespace

double Reloj::ahora() { return comun::ahora(); }

void Reloj::dormir(double segundos) {
  if (segundos > 0) std::this_thread::sleep_for(std::chrono::duration<double>(segundos));
}

Reloj& reloj() { return actual ? *actual : real; }

Reloj* instalar_reloj(Reloj* r) {
  Reloj* antes = actual;
  actual = r;
  return antes;
}

}  // namespace flujo
