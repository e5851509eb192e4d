// Test against chance of risk-sized strategies, and results in R.
#include <cmath>
#include <optional>
#include <vector>

#include "generador/evaluacion/estrategia.hpp"
#include "generador/evaluacion/dias_ny.hpp"
#include "generador/evaluacion/ejecucion.hpp"
#include "generador/evaluacion/labgen.hpp"
#include "gtest/gtest.h"
#include "pruebas/mercados.hpp"

namespace {

using generador::Json;
using motor::Clave;
using pruebas::ENERO_2024;
using pruebas::HORA;
using pruebas::onda;

const Clave A{"etf", "A"}, B{"etf", "B"};

// Flat markets: open = close = 100, high and low 1 away, so the ATR is 2 once
// warmed up and a stop of 2 ATRs lies 4 % from the entry.
generador::LabGen lab_plano() {
  auto plana = [] { return onda(400, ENERO_2024, HORA, [](size_t) { return 100.0; }); };
  return generador::LabGen({{A, plana()}, {B, plana()}}, nullptr);
}

Json estrategia(const char* tamano, double riesgo = 0.01) {
  Json c = Json::parse(R"({"clase": "etf", "sim": "A", "tf": "1h", "lado": 1, "fam": "rsi", "p": [14, 30],
    "salida": "fija", "stop": 2, "tp": 2, "barras": 24, "filtro": 0})");
  c["tamano"] = tamano;
  c["riesgo"] = riesgo;
  return c;
}

// A scripted trade function: +G on even bars, -G on odd ones (or `fijo`);
// no trade at all on bars that are multiples of `sin_operacion`.
constexpr double G = 0.05;
std::optional<double> fijo;
std::vector<std::int64_t> barras;
std::optional<motor::Cierre> operar_guion(const motor::Datos&, std::int64_t i, int, const motor::Reglas&,
                                          motor::VistaMascara) {
  barras.push_back(i);
  return motor::Cierre{fijo ? *fijo : (i % 2 == 0 ? G : -G), i + 1};
}

class AzarRiesgo : public testing::Test {
 protected:
  motor::Sustituto sustituto{&operar_guion};
  generador::LabGen L = lab_plano();
  std::vector<Clave> mb{A, B};
  void SetUp() override {
    barras.clear();
    fijo.reset();
  }
  // What a replay of market A with gross return `bruto` contributes: a
  // quarter of the slot (1 % risked over a 4 % stop), its cost, two slots.
  double neto(double bruto) {
    const double f = 0.01 / (2 * 2.0 / 100);
    return (f * bruto - L.coste_f(A, f, 2, 1.0)) / 2;
  }
  static motor::Operacion op(const Clave& k, double neto) { return {0, 0, neto, k, 1, 300, 0}; }
};

TEST_F(AzarRiesgo, EarlyStopWithASeededSource) {
  // The real trade earns what a replay from an even bar earns: ties count.
  const std::vector<motor::Operacion> ops{op(A, neto(G))};
  const std::int64_t ta = ENERO_2024 + 300 * HORA - 1, tb = ENERO_2024 + 340 * HORA;  // bars 300 .. 339
  comun::Azar espejo(2024);
  std::int64_t pares = 0, t = 0;
  for (;; ++t) {
    if (espejo.randint(300, 337) % 2 == 0) ++pares;
    if (pares > 0.01 * 2001) break;
  }
  ASSERT_EQ(pares, 21);
  comun::Azar g(2024);
  EXPECT_EQ(L.azar_con(g, estrategia("riesgo"), mb, ops, ta, tb, 0.01), comun::py_round(22.0 / (t + 2), 5));
  ASSERT_EQ(static_cast<std::int64_t>(barras.size()), t + 1);
  for (std::int64_t i : barras) {
    EXPECT_GE(i, 300);
    EXPECT_LT(i, 338);
  }
}

TEST_F(AzarRiesgo, ReplaysAreSizedByRisk) {
  // Real result equal to a risk-sized losing replay: every replay reaches
  // it, so the test stops at run 20 with 1.0. Replays taking the whole slot
  // would lose more on odd bars and not reach it.
  const std::vector<motor::Operacion> ops{op(A, neto(-G))};
  comun::Azar g(5);
  EXPECT_EQ(L.azar_con(g, estrategia("riesgo"), mb, ops, 0, INT64_MAX, 0.01), 1.0);
  EXPECT_EQ(barras.size(), 21u);
  // With no replay reaching the real result: 1 / 2001, not rounded.
  comun::Azar g2(5);
  EXPECT_EQ(L.azar_con(g2, estrategia("riesgo"), mb, {op(A, neto(G) + 1e-9)}, 0, INT64_MAX, 0.01),
            1.0 / 2001);
}

TEST_F(AzarRiesgo, AccountBlowingTradeNeverPasses) {
  fijo = 0.001;
  comun::Azar g(9);
  // A loss of 150 % counts as -99 %: mild replays beat it, p = 1.0 (not 1 / 2001).
  EXPECT_EQ(L.azar_con(g, estrategia("riesgo"), mb, {op(A, 0.6), op(B, -1.5)}, 0, INT64_MAX, 0.01), 1.0);
  // A real result that is not a number: 1.0 as well.
  EXPECT_EQ(L.azar_con(g, estrategia("riesgo"), mb, {op(A, std::nan(""))}, 0, INT64_MAX, 0.01), 1.0);
  // A replay that loses more than the account counts as -99 % too: it ties a real -99 %.
  fijo = -1000.0;
  EXPECT_EQ(L.azar_con(g, estrategia("riesgo"), mb, {op(A, -0.99)}, 0, INT64_MAX, 0.01, 100), 1.0);
}

TEST_F(AzarRiesgo, FixedSizingIsTheEnginesTest) {
  motor::Lab base({{A, onda(400, ENERO_2024, HORA, [](size_t) { return 100.0; })},
                   {B, onda(400, ENERO_2024, HORA, [](size_t) { return 100.0; })}},
                  nullptr);
  const std::vector<motor::Operacion> ops{op(A, 0.01), op(B, -0.002)};
  comun::Azar g1(77), g2(77);
  const double p = L.azar_con(g1, estrategia("capital"), mb, ops, 0, INT64_MAX, 0.2, 300);
  EXPECT_EQ(p, base.azar_con(g2, estrategia("capital"), mb, ops, 0, INT64_MAX, 0.2, 300));
  // azar, with a fresh source, sizes the replays by risk too: a quarter of
  // +50 % does not reach +20 %, a whole slot of it would.
  fijo = 0.5;
  EXPECT_EQ(L.azar(estrategia("riesgo"), mb, {op(A, 0.2)}, 0, INT64_MAX, 0.01, 50), 1.0 / 51);
}

// ---------------------------------------------------------------------------

TEST(RMult, ResultInMultiplesOfTheRisk) {
  generador::LabGen L = lab_plano();
  const double d = 0.04;  // 2 ATRs of 2 from an entry at 100
  // Fixed sizing, one market, stopped out at its stop: a little below -1.
  const double coste = motor::coste("etf", motor::CAP());
  const motor::Operacion parado{0, 0, -d - coste, A, 1, 300, -d};
  EXPECT_DOUBLE_EQ(L.r_mult(estrategia("capital"), parado), -1 - coste / d);
  EXPECT_LT(L.r_mult(estrategia("capital"), parado), -1.0);
  // Risk of 50 % wants 12.5 slots; the fund's leverage caps it at 5, and R
  // divides by the risk actually taken.
  const double f = 5.0;
  const double neto = f * -d - L.coste_f(A, f, 1, 1.0);
  const double r = L.r_mult(estrategia("riesgo", 0.5), {0, 0, neto, A, 1, 300, -d});
  EXPECT_DOUBLE_EQ(r, neto / (f * d));
  EXPECT_NEAR(r, -1.0, 0.01);
  // The slot count scales the contribution back to the position's own result.
  EXPECT_DOUBLE_EQ(L.r_mult(estrategia("capital"), {0, 0, 0.01, A, 1, 300, 0}, 3), 0.03 / d);
  // No risk to divide by: the warm-up bar has no ATR.
  EXPECT_EQ(L.r_mult(estrategia("capital"), {0, 0, 0.01, A, 1, 0, 0}), 0.0);
}

}  // namespace
