// The CPU share limiter with a fake process clock, wall clock and sleep.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "generador/examen/examinador.hpp"
#include "generador/examen/limitador.hpp"
#include "generador/examen/confianza.hpp"
#include "generador/examen/reserva.hpp"
#include "generador/examen/tarea.hpp"
#include "generador/evaluacion/cache_labs.hpp"
#include "generador/banco/curvas.hpp"
#include "generador/banco/escribir.hpp"
#include "pruebas/mercados.hpp"
#include "motor/motor.hpp"
#include "pruebas/pruebas.hpp"
#include "rutas/rutas.hpp"

using generador::Json;
namespace fs = std::filesystem;

namespace {

// Clocks the test moves by hand; every sleep is recorded and moves the wall clock.
struct RelojFalso {
  double cpu = 100.0;
  double pared = 5000.0;
  std::vector<double> suenos;
  int lecturas = 0;
};

struct Limitador : ::testing::Test {
  RelojFalso f;
  generador::Relojes previos;
  double tope_previo = generador::TOPE_CPU;

  void SetUp() override {
    previos = generador::instalar_relojes(generador::Relojes{
        [this] { ++f.lecturas; return f.cpu; },
        [this] { ++f.lecturas; return f.pared; },
        [this](double s) { f.suenos.push_back(s); f.pared += s; }});
    generador::RELOJ = {};
  }
  void TearDown() override {
    generador::instalar_relojes(previos);
    generador::TOPE_CPU = tope_previo;
    generador::RELOJ = {};
  }
};

TEST_F(Limitador, SharesThatLimitNothingReadNoClock) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  for (double tope : {1.0, 2.0, 0.0, -0.5, nan, inf}) {
    generador::TOPE_CPU = tope;
    generador::frenar();
    f.cpu += 10;
    generador::frenar();
    EXPECT_EQ(f.lecturas, 0) << tope;
    EXPECT_FALSE(generador::RELOJ.cpu.has_value()) << tope;
    EXPECT_TRUE(f.suenos.empty()) << tope;
  }
}

TEST_F(Limitador, SleepsForTheCpuUsedSinceTheMark) {
  struct Caso {
    double tope, dc, dw;
    std::optional<double> sueno;  // none: no sleep
    bool marca_nueva;
  };
  const Caso casos[] = {
      {0.5, 2.0, 2.1, 1.9, true},          // 2.0 / 0.5 - 2.1
      {0.5, 0.04, 0.0, std::nullopt, false},  // too little CPU: the mark stays
      {0.6, 1.0, 5.0, std::nullopt, true},  // idle wall time covers it
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.tope);
    generador::RELOJ = {};
    f.suenos.clear();
    generador::TOPE_CPU = c.tope;
    generador::frenar();  // the first step only takes the mark
    EXPECT_TRUE(f.suenos.empty());
    ASSERT_EQ(generador::RELOJ.cpu, f.cpu);
    const double cpu0 = f.cpu;
    f.cpu += c.dc;
    f.pared += c.dw;
    generador::frenar();
    if (c.sueno) {
      ASSERT_EQ(f.suenos.size(), 1u);
      EXPECT_NEAR(f.suenos[0], *c.sueno, 1e-9);
    } else {
      EXPECT_TRUE(f.suenos.empty());
    }
    EXPECT_EQ(*generador::RELOJ.cpu, c.marca_nueva ? f.cpu : cpu0);
    if (c.marca_nueva) {
      EXPECT_EQ(*generador::RELOJ.pared, f.pared);  // read after the sleep
    }
  }
}

TEST_F(Limitador, SmallAmountsOfCpuAddUpFromTheSameMark) {
  generador::TOPE_CPU = 0.5;
  generador::frenar();
  f.cpu += 0.04;
  generador::frenar();
  EXPECT_TRUE(f.suenos.empty());
  f.cpu += 0.04;  // 0.08 since the mark, no wall time
  generador::frenar();
  ASSERT_EQ(f.suenos.size(), 1u);
  EXPECT_NEAR(f.suenos[0], 0.16, 1e-9);
}

TEST_F(Limitador, InstalledOnceTheWriterIsThrottledAndWritesTheSame) {
  pruebas::DatosTemporales datos;
  const fs::path a = datos.ruta() / "a.json", b = datos.ruta() / "b.json";
  const Json v = {{"x", 1.5}, {"n", {1, 2}}, {"t", "ñ"}};
  generador::escribir_json(a, v);

  generador::limitar(0.5);
  generador::limitar(0.25);  // changes the share, wraps nothing again
  EXPECT_TRUE(generador::limitado());
  EXPECT_EQ(generador::TOPE_CPU, 0.25);
  generador::escribir(b, Json::object());  // first step takes the mark
  f.cpu += 1.0;
  generador::escribir(b, v);  // one step before the write: 1.0 / 0.25 s
  ASSERT_EQ(f.suenos.size(), 1u);
  EXPECT_NEAR(f.suenos[0], 4.0, 1e-9);
  EXPECT_EQ(pruebas::leer(b), pruebas::leer(a));
  generador::TOPE_CPU = 1.0;
}

TEST_F(Limitador, ABacktestAndATestAgainstChanceRunOnePairOfStepsEach) {
  pruebas::DatosTemporales datos;
  motor::iniciar();
  generador::_LABS().clear();
  pruebas::mercado_en_datos("accion", "TST", 800);
  const Json gen = {{"fam", "ema"},  {"p", {9, 30}}, {"filtros", Json::array()}, {"stop", 2.0}, {"barras", 24},
                    {"salida", "fija"}, {"tp", 2.0},  {"be", 0},                  {"sesion", false}};
  const generador::Preparada p = generador::preparar(
      {{"id", "G00001"}, {"clase", "accion"}, {"mercado", "TST"}, {"tf", "1h"}, {"lado", 1}, {"gen", gen}});
  generador::TOPE_CPU = 1.0;
  const auto sin = p.lab->correr(p.c, p.mb, p.t[0], p.t[1]);

  generador::limitar(0.5);
  generador::limitar(0.5);
  f.lecturas = 0;
  const auto con = p.lab->correr(p.c, p.mb, p.t[0], p.t[1]);
  EXPECT_EQ(f.lecturas, 4);  // the mark, then a step that sees no CPU: two clocks each
  ASSERT_EQ(con.size(), sin.size());
  for (std::size_t i = 0; i < con.size(); ++i) EXPECT_EQ(con[i].neto, sin[i].neto);
  f.lecturas = 0;
  p.lab->azar(p.c, p.mb, con, p.t[0], p.t[1], 0.05, 50);
  EXPECT_EQ(f.lecturas, 4);  // two steps, each reading both clocks
  generador::_LABS().clear();
}

}  // namespace
