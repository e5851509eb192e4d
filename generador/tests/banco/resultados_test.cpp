// The results file kept in memory between its changes.
#include <gtest/gtest.h>

#include <filesystem>

#include "generador/banco/banco.hpp"
#include "generador/banco/resultados.hpp"
#include "generador/banco/escribir.hpp"
#include "pruebas/pruebas.hpp"
#include "rutas/rutas.hpp"

using generador::Json;
using generador::Lectura;
namespace fs = std::filesystem;

namespace {

struct Resultados : ::testing::Test {
  pruebas::DatosTemporales datos;
};

TEST_F(Resultados, SeLeeDeNuevoSoloCuandoCambia) {
  EXPECT_EQ(*generador::resultados_leidos(Lectura::estricta), Json::object());  // missing

  generador::escribir(generador::RESULTADOS(), {{"G00001", {{"examen", {{"aprobado", true}}}}}});
  const auto primera = generador::resultados_leidos(Lectura::tolerante);
  EXPECT_EQ((*primera)["G00001"]["examen"]["aprobado"], true);
  // Unchanged: the same value, not read again, in either mode.
  EXPECT_EQ(generador::resultados_leidos(Lectura::estricta), primera);

  // Replaced whole (the atomic writer), even with the same size.
  generador::escribir(generador::RESULTADOS(), {{"G00002", {{"examen", {{"aprobado", true}}}}}});
  EXPECT_TRUE(generador::resultados_leidos(Lectura::tolerante)->contains("G00002"));

  // Changed in place by hand.
  pruebas::escribir(generador::RESULTADOS(), R"({"G00003": {}})");
  EXPECT_TRUE(generador::resultados_leidos(Lectura::tolerante)->contains("G00003"));
}

TEST_F(Resultados, UnArchivoDanadoSigueSiendoUnErrorAlLeerEstricto) {
  for (const char* malo : {R"({"G00001": )", "[1, 2]"}) {
    SCOPED_TRACE(malo);
    pruebas::escribir(generador::RESULTADOS(), malo);
    EXPECT_EQ(*generador::resultados_leidos(Lectura::tolerante), Json::object());
    EXPECT_THROW(generador::resultados_leidos(Lectura::estricta), std::exception);
  }
}

}  // namespace
