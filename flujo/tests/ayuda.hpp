// Test support of the workflow tests: a fresh data folder with the bank paths
// pointed into it, a fake flow clock, and small record builders.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "flujo/flujo.hpp"
#include "generador/generador.hpp"
#include "pruebas/pruebas.hpp"
#include "rutas/rutas.hpp"

namespace flujo_prueba {

using comun::Json;
namespace fs = std::filesystem;

// A clock that stands still until the flow sleeps, and then jumps ahead by the
// time asked after a brief real pause (so that task processes make progress).
// `al_dormir` sees the clock's time at each sleep, before it jumps.
class RelojFalso : public flujo::Reloj {
 public:
  static constexpr double INICIO = 1'750'000'000;
  double t = INICIO;
  double pausa = 0.015;  // real seconds of each sleep
  std::function<void(double transcurrido)> al_dormir;

  double ahora() override { return t; }
  void dormir(double segundos) override {
    if (al_dormir) al_dormir(t - INICIO);
    std::this_thread::sleep_for(std::chrono::duration<double>(pausa));
    t += segundos;
  }
};

// The texts of the state's log lines, without their times.
inline std::vector<std::string> lineas(const Json& e) {
  std::vector<std::string> v;
  for (const Json& l : e.value("registro", Json::array())) {
    const std::string s = l.get<std::string>();
    v.push_back(s.substr(s.find(" · ") + std::string(" · ").size()));
  }
  return v;
}

// Each test in its own data folder, with the fake clock in force.
struct ConDatos : ::testing::Test {
  pruebas::DatosTemporales datos;
  RelojFalso reloj;
  flujo::Reloj* anterior;

  ConDatos() : anterior(flujo::instalar_reloj(&reloj)) {}
  ~ConDatos() override { flujo::instalar_reloj(anterior); }

  // The text of the last log line of a state, without its time.
  static std::string ultima(const Json& e) { return lineas(e).back(); }
};

// A bank record with the keys the flow reads.
inline Json registro(const std::string& id, double nota, const Json& ciegas) {
  return Json{{"id", id}, {"mercado", "EURUSD"}, {"tf", "1h"}, {"reglas", {{"entrada", "RSI(14) < 30"}}},
              {"ciegas", ciegas}, {"nota", nota}};
}

// Blind measures that pass the default filter.
inline Json ciegas_buenas() {
  return Json{{"ops", 40}, {"anual", 20.0}, {"pf", 1.6}, {"caida", -10.0}, {"sqn", 2.0}, {"estabilidad", 0.8}};
}

// The definition of a flow laid over the defaults, as the task gets it.
inline Json definicion(const Json& d) {
  pruebas::escribir(flujo::ruta("demo"), comun::dumps(d));
  return flujo::leer_flujo("demo");
}

}  // namespace flujo_prueba
