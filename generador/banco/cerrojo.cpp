// File locks of the bank folder, counted per thread so that the throttle
// sleeps only while the thread holds none.

#include "generador/banco/cerrojo.hpp"

#include <atomic>

namespace generador {

namespace {

std::atomic<PasoFrenoCerrojo> freno{nullptr};
thread_local int en_mano = 0;

void frenar_libre() {
  if (en_mano > 0) return;
  if (PasoFrenoCerrojo f = freno.load(std::memory_order_relaxed)) f();
}

}  // namespace

PasoFrenoCerrojo instalar_freno_cerrojos(PasoFrenoCerrojo paso) { return freno.exchange(paso); }

bool cerrojo_en_mano() { return en_mano > 0; }

CerrojoArchivo::CerrojoArchivo(const std::filesystem::path& ruta) {
  frenar_libre();
  candado_.emplace(ruta);
  ++en_mano;
}

void CerrojoArchivo::ceder() { --en_mano; }

void CerrojoArchivo::recibir() { ++en_mano; }

CerrojoArchivo::~CerrojoArchivo() {
  candado_.reset();
  --en_mano;
  // A throttle step that throws (it only sleeps) must not leave a destructor.
  try {
    frenar_libre();
  } catch (...) {
  }
}

}  // namespace generador
