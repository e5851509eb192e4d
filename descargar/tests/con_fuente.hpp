// What the downloader tests share: a fresh data folder with a stand-in source
// and no real waits between attempts, scripted replies, and the kind of an error.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <string>

#include "descargar/descargar.hpp"
#include "pruebas/pruebas.hpp"

class ConFuente : public ::testing::Test {
 protected:
  void SetUp() override { descargar::instalar_dormir([](double) {}); }
  void TearDown() override { descargar::instalar_dormir({}); }
  // Points the source `nombre` of the settings at the stand-in, below `ruta`.
  void apuntar(const char* nombre, const std::string& ruta) {
    pruebas::poner_fuentes({{nombre, fuente_.base() + ruta}});
  }

  pruebas::DatosTemporales datos_;
  pruebas::FuenteFalsa fuente_;
};

// One scripted reply with a status and a body.
inline pruebas::RespuestaFalsa con(int estado, std::string cuerpo = "") {
  pruebas::RespuestaFalsa r;
  r.estado = estado;
  r.cuerpo = std::move(cuerpo);
  return r;
}

// The kind of the ErrorPy that `f` throws ("LZMAError"); "" when it throws none.
template <class F>
std::string tipo_error(F&& f) {
  try {
    f();
  } catch (const comun::ErrorPy& e) {
    return e.tipo();
  }
  return "";
}

// UNIX seconds of an hour of a UTC day.
inline int64_t utc(int a, unsigned m, unsigned d = 1, int h = 0) {
  using namespace std::chrono;
  return static_cast<int64_t>(sys_days{year{a} / month{m} / day{d}}.time_since_epoch().count()) * 86400 + h * 3600;
}
