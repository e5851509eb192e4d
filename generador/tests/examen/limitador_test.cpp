// The CPU share limiter with a fake process clock, wall clock and sleep.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <thread>
#include <vector>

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

  // A limiter of share `tope` on the fake clocks.
  std::unique_ptr<generador::Limitador> limitador(double tope) {
    return std::make_unique<generador::Limitador>(
        tope, generador::Relojes{[this] { ++f.lecturas; return f.cpu; },
                                 [this] { ++f.lecturas; return f.pared; },
                                 [this](double s) { f.suenos.push_back(s); f.pared += s; }});
  }
  void TearDown() override { generador::instalar_limitador(nullptr); }
};

TEST_F(Limitador, SharesThatLimitNothingReadNoClock) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  for (double tope : {1.0, 1.5, 0.0, -0.5, nan, inf}) {
    auto l = limitador(tope);
    l->frenar();
    f.cpu += 10;
    l->frenar();
    EXPECT_EQ(f.lecturas, 0) << tope;
    EXPECT_FALSE(l->marca().cpu.has_value()) << tope;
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
      {3.0, 9.0, 2.0, 1.0, true},          // several threads: 9.0 / 3 - 2.0
      {2.0, 3.0, 2.0, std::nullopt, true},  // two cores' worth of CPU or less
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.tope);
    f.suenos.clear();
    auto l = limitador(c.tope);
    l->frenar();  // the first step only takes the mark
    EXPECT_TRUE(f.suenos.empty());
    ASSERT_EQ(l->marca().cpu, f.cpu);
    const double cpu0 = f.cpu;
    f.cpu += c.dc;
    f.pared += c.dw;
    l->frenar();
    if (c.sueno) {
      ASSERT_EQ(f.suenos.size(), 1u);
      EXPECT_NEAR(f.suenos[0], *c.sueno, 1e-9);
    } else {
      EXPECT_TRUE(f.suenos.empty());
    }
    EXPECT_EQ(*l->marca().cpu, c.marca_nueva ? f.cpu : cpu0);
    if (c.marca_nueva) {
      EXPECT_EQ(*l->marca().pared, f.pared);  // read after the sleep
    }
  }
}

TEST_F(Limitador, SmallAmountsOfCpuAddUpFromTheSameMark) {
  auto l = limitador(0.5);
  l->frenar();
  f.cpu += 0.04;
  l->frenar();
  EXPECT_TRUE(f.suenos.empty());
  f.cpu += 0.04;  // 0.08 since the mark, no wall time
  l->frenar();
  ASSERT_EQ(f.suenos.size(), 1u);
  EXPECT_NEAR(f.suenos[0], 0.16, 1e-9);
}

// Steps taken by several threads at once hold the process as a whole to the
// share, each step in turn: the fake CPU clock gains 1/16 s at every reading
// (an exact binary fraction), the wall clock moves only by the sleeps. After
// the first step, which takes the mark, every step sees 1/16 s of CPU and
// sleeps 1/32 s at a share of 2.
TEST_F(Limitador, StepsFromSeveralThreadsHoldTheWholeProcessToTheShare) {
  double cpu = 0, pared = 0;
  int suenos = 0;
  // Read under the limiter's lock: the fake clocks need none of their own.
  generador::Limitador l(2.0, generador::Relojes{[&] { return cpu += 0.0625; }, [&] { return pared; },
                                                 [&](double s) {
                                                   pared += s;
                                                   ++suenos;
                                                 }});
  std::vector<std::thread> hilos;
  for (int h = 0; h < 4; ++h)
    hilos.emplace_back([&] {
      for (int i = 0; i < 500; ++i) l.frenar();
    });
  for (std::thread& h : hilos) h.join();
  EXPECT_EQ(suenos, 1999);
  EXPECT_EQ(*l.marca().pared, 1999 * 0.03125);
  EXPECT_EQ(*l.marca().cpu, 0.0625 * (1 + 2 * 1999));
}

TEST_F(Limitador, InstalledOnceTheWriterIsThrottledAndWritesTheSame) {
  pruebas::DatosTemporales datos;
  const fs::path a = datos.ruta() / "a.json", b = datos.ruta() / "b.json";
  const Json v = {{"x", 1.5}, {"n", {1, 2}}, {"t", "ñ"}};
  generador::escribir_bytes(a, comun::dumps_utf8(v));

  auto medio = limitador(0.5), cuarto = limitador(0.25);
  generador::instalar_limitador(medio.get());
  generador::instalar_limitador(cuarto.get());  // changes the limiter, wraps nothing again
  generador::escribir(b, Json::object());  // first step takes the mark
  f.cpu += 1.0;
  generador::escribir(b, v);  // one step before the write: 1.0 / 0.25 s
  ASSERT_EQ(f.suenos.size(), 1u);
  EXPECT_NEAR(f.suenos[0], 4.0, 1e-9);
  EXPECT_EQ(pruebas::leer(b), pruebas::leer(a));
  EXPECT_FALSE(medio->marca().cpu.has_value());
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
  const auto sin = p.lab->correr(p.c, p.mb, p.t[0], p.t[1]);

  auto l = limitador(0.5);
  generador::instalar_limitador(l.get());
  generador::instalar_limitador(l.get());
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
