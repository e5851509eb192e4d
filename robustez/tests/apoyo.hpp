// Test support of the robustness tests: a bank strategy record and a fresh
// data folder holding one small hourly market, with the generator's paths and
// lab cache pointed at it.
#pragma once

#include <string>

#include "comun/comun.hpp"
#include "generador/generador.hpp"
#include "motor/motor.hpp"
#include "pruebas/mercados.hpp"
#include "pruebas/pruebas.hpp"
#include "robustez/paralelo.hpp"
#include "rutas/rutas.hpp"

namespace apoyo {

using comun::Json;

inline Json genoma() {
  return {{"fam", "ema"}, {"p", {9, 30}}, {"filtros", Json::array()}, {"stop", 2.0}, {"barras", 24}, {"salida", "fija"},
          {"tp", 2.0},    {"be", 0},      {"sesion", false}};
}

// A bank record of genoma() on forex EURUSD, long.
inline Json registro(const std::string& ident) {
  return {{"id", ident}, {"clase", "forex"}, {"mercado", "EURUSD"}, {"tf", "1h"}, {"lado", 1}, {"gen", genoma()}};
}

// A fresh data folder with one market, the generator's bank paths in it and
// an empty lab cache (a lab built over another folder must not be reused).
struct Datos {
  pruebas::DatosTemporales datos;
  Datos() {
    motor::iniciar();
    generador::instalar();
    generador::_LABS().clear();
    pruebas::mercado_en_datos("forex", "EURUSD", 3000);
  }
  ~Datos() { generador::_LABS().clear(); }
};

// The robustness tests' worker count set to `n` while it lives.
struct Trabajadores {
  int antes = robustez::trabajadores();
  explicit Trabajadores(int n) { robustez::trabajadores() = n; }
  ~Trabajadores() { robustez::trabajadores() = antes; }
  Trabajadores(const Trabajadores&) = delete;
  Trabajadores& operator=(const Trabajadores&) = delete;
};

}  // namespace apoyo
