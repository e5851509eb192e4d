// Measuring on several workers changes nothing but the time: the jobs, the
// price Monte Carlo and the whole report against the same run on one worker.
#include "robustez/paralelo.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <regex>
#include <sstream>

#include "robustez/robustez.hpp"
#include "robustez/tests/apoyo.hpp"

namespace {

using comun::Json;

TEST(Repartir, CadaTrabajoUnaVezYElErrorDelPrimeroQueFalla) {
  const apoyo::Trabajadores cuatro(4);
  std::vector<std::atomic<int>> hechos(50);
  std::string error;
  try {
    robustez::repartir(hechos.size(), [&](std::size_t w, std::size_t i) {
      EXPECT_LT(w, 4u);
      ++hechos[i];
      if (i == 7 || i == 31) throw comun::ValueError("falla " + std::to_string(i));
    });
  } catch (const comun::ErrorPy& e) {
    error = e.what();
  }
  EXPECT_NE(error.find("falla 7"), std::string::npos) << error;
  for (const auto& h : hechos) EXPECT_EQ(h, 1);
}

struct Paralelo : ::testing::Test {
  apoyo::Datos datos;
  void SetUp() override {
    Json r = apoyo::registro("G00001");
    r["reglas"] = {{"entrada", "al azar"}};
    pruebas::escribir(generador::BANCO(), comun::dumps(Json::array({r})));
  }
};

TEST_F(Paralelo, MontecarloDePreciosIgualYElLabQuedaComoEstaba) {
  const robustez::Carga c = robustez::cargar("G00001");
  const motor::DatosPtr real = c.lab->datos(c.mb.at(0), "1h");
  auto correr = [&](int n) {
    const apoyo::Trabajadores t(n);
    robustez::Rng g(2026);
    Json r = robustez::montecarlo_precios(*c.lab, c.cfg, c.x, c.mb, c.ta, c.tr, 9, 0.1, 5.0, g);
    EXPECT_EQ(c.lab->datos(c.mb.at(0), "1h").get(), real.get());
    EXPECT_TRUE(c.lab->memo.empty());
    return comun::dumps(r);
  };
  const std::string uno = correr(1);
  EXPECT_EQ(correr(4), uno);
  EXPECT_EQ(correr(3), uno);
}

// The report without its elapsed seconds, and the stored results without their times.
struct Corrida {
  std::string informe, resultado, guardado;
};

Corrida correr(int trabajadores, bool rapido) {
  const apoyo::Trabajadores t(trabajadores);
  robustez::rng() = robustez::Rng(2026);
  std::ostringstream o;
  const std::optional<Json> r = robustez::main("G00001", generador::rutas_banco(), rapido, o);
  EXPECT_TRUE(r);
  return {std::regex_replace(o.str(), std::regex(R"(\) · \d+ s\n)"), ")\n"), r ? comun::dumps(*r) : "",
          std::regex_replace(pruebas::leer(generador::RESULTADOS()), std::regex(R"("hora": "[^"]*")"), "")};
}

TEST_F(Paralelo, ElInformeYLoGuardadoNoDependenDeLosTrabajadores) {
  for (bool rapido : {true, false}) {
    const Corrida uno = correr(1, rapido), cuatro = correr(4, rapido);
    EXPECT_EQ(cuatro.informe, uno.informe);
    EXPECT_EQ(cuatro.resultado, uno.resultado);
    EXPECT_EQ(cuatro.guardado, uno.guardado);
    EXPECT_NE(uno.informe.find("VEREDICTO"), std::string::npos);
  }
}

}  // namespace
