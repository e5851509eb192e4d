// Price Monte Carlo: altered candles, the swap of the lab's data and its
// restoration, and the verdict.
#include "robustez/precios.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "pruebas/mercados.hpp"
#include "robustez/tests/apoyo.hpp"

namespace {

using comun::Json;
using motor::Clave;

const Clave A{"forex", "AAA"}, B{"forex", "BBB"};

// A lab over two markets with the very same prices that records, at every
// backtest, the bar arrays its cache holds and whether its memo maps were empty.
struct LabEspia : generador::LabGen {
  struct Vista {
    motor::DatosPtr a, b;
    bool memorias_vacias;
  };
  std::vector<Vista> vistas;

  LabEspia()
      : LabGen(motor::Mercados{{A, pruebas::paseo(1500, 3)}, {B, pruebas::paseo(1500, 3)}},
               std::make_shared<motor::Minutos>()) {}
  std::vector<motor::Operacion> correr(const Json& c, const std::vector<Clave>& mb, std::int64_t ta, std::int64_t tb,
                                       double mult, bool retraso) override {
    vistas.push_back({cache.at({A, "1h"}), cache.at({B, "1h"}), memo.empty() && ind.empty() && memo_ind.empty()});
    return LabGen::correr(c, mb, ta, tb, mult, retraso);
  }
};

// A generator whose normal draws fail after `limite` of them.
struct Rota : robustez::Rng {
  std::int64_t limite, hechas = 0;
  explicit Rota(std::int64_t l) : Rng(2026), limite(l) {}
  double normal(double loc, double scale) override {
    if (++hechas > limite) throw comun::ValueError("sorteo roto");
    return Rng::normal(loc, scale);
  }
};

// The spy sees the strategy's own lab, so the repetitions run in turn on it.
struct Precios : ::testing::Test {
  apoyo::Trabajadores uno{1};
  LabEspia lab;
  Json cfg = {{"clase", "forex"},    {"sim", "AAA"},      {"tf", "1h"},     {"lado", 1},
              {"tamano", "capital"}, {"riesgo_pct", 1.0}, {"cartera", true}};
  std::vector<Clave> mb{A, B};
  std::int64_t ta = pruebas::utc(2024, 1, 12), tr = pruebas::utc(2024, 3, 1);
  motor::DatosPtr da, db;

  void SetUp() override {
    motor::iniciar();
    generador::instalar();
    da = lab.datos(A, "1h");
    db = lab.datos(B, "1h");
  }
  // Leaves something in every memo map, so the test sees them emptied.
  void ensuciar() {
    lab.ind["x"] = std::make_shared<int>(1);
    lab.memo_ind["x"] = std::make_shared<int>(1);
  }
  void esta_restaurado() {
    EXPECT_EQ(lab.datos(A, "1h").get(), da.get());
    EXPECT_EQ(lab.datos(B, "1h").get(), db.get());
    EXPECT_TRUE(lab.memo.empty());
    EXPECT_TRUE(lab.ind.empty());
    EXPECT_TRUE(lab.memo_ind.empty());
  }
};

void velas_validas(const motor::Datos& nuevo, const motor::Datos& viejo) {
  ASSERT_EQ(nuevo.n, viejo.n);
  for (std::int64_t i = 0; i < nuevo.n; ++i) {
    const auto k = static_cast<std::size_t>(i);
    ASSERT_GE(nuevo.h[k], std::max(nuevo.o[k], nuevo.c[k])) << i;
    ASSERT_LE(nuevo.l[k], std::min(nuevo.o[k], nuevo.c[k])) << i;
    ASSERT_EQ(nuevo.ts[k], viejo.ts[k]);
    ASSERT_EQ(nuevo.v[k], viejo.v[k]);
    // The four prices share one factor.
    ASSERT_NEAR(nuevo.o[k] / viejo.o[k], nuevo.c[k] / viejo.c[k], 1e-12);
  }
}

TEST_F(Precios, CadaRepeticionCorreSobreDatosNuevosYLuegoVuelvenLosReales) {
  ensuciar();
  const Json r = robustez::montecarlo_precios(lab, cfg, apoyo::genoma(), mb, ta, tr, 3);
  EXPECT_EQ(r["repeticiones"], 3) << comun::dumps(r);
  esta_restaurado();
  ASSERT_EQ(lab.vistas.size(), 3u);
  for (const LabEspia::Vista& v : lab.vistas) {
    EXPECT_TRUE(v.memorias_vacias);
    ASSERT_NE(v.a.get(), da.get());
    velas_validas(*v.a, *da);
    velas_validas(*v.b, *db);
    // Equal prices, independent moves.
    int iguales = 0;
    for (std::int64_t i = 0; i < v.a->n; ++i)
      iguales += v.a->c[static_cast<std::size_t>(i)] == v.b->c[static_cast<std::size_t>(i)];
    EXPECT_EQ(iguales, 0);
    EXPECT_FALSE(std::isnan(v.a->atr[100]));  // indicators computed anew
  }
  EXPECT_NE(lab.vistas[0].a->c[500], lab.vistas[1].a->c[500]);
}

TEST_F(Precios, UnErrorAlAlterarLaTerceraRepeticionTambienRestaura) {
  ensuciar();
  // Two members of 1500 bars: the third repetition's draws start after 6000.
  Rota g(2 * 2 * 1500 + 700);
  EXPECT_THROW(robustez::montecarlo_precios(lab, cfg, apoyo::genoma(), mb, ta, tr, 5, 0.1, std::nullopt, g),
               comun::ErrorPy);
  EXPECT_EQ(lab.vistas.size(), 2u);
  esta_restaurado();
}

TEST_F(Precios, SinRepeticionesNoSeCorreNada) {
  const Json r = robustez::montecarlo_precios(lab, cfg, apoyo::genoma(), mb, ta, tr, 0);
  EXPECT_EQ(comun::dumps(r), R"({"ok": false, "repeticiones": 0, "ganadoras": 0.0, "mediana": 0.0, "p5": 0.0})");
  EXPECT_TRUE(lab.vistas.empty());
  esta_restaurado();
}

TEST_F(Precios, UnGenomaQueNoCorreNoDejaRastro) {
  Json raro = apoyo::genoma();
  raro["fam"] = "no_existe";
  const Json r = robustez::montecarlo_precios(lab, cfg, raro, mb, ta, tr, 2);
  EXPECT_EQ(r["repeticiones"], 0);
  EXPECT_EQ(r["ok"], false);
  esta_restaurado();
}

TEST(Alterar, AltoYBajoCubrenAperturaYCierre) {
  // Every candle closes at its high and opens at its low: any move must keep
  // the high at least the close and the low at most the open.
  auto t = std::make_shared<motor::Tabla>(*pruebas::paseo(400, 9));
  for (std::size_t i = 0; i < t->filas(); ++i) {
    t->high[i] = t->close[i];
    t->low[i] = t->open[i];
  }
  const motor::Datos D(t);
  robustez::Rng g(2026);
  const motor::DatosPtr N = robustez::alterar(D, 0.5, g);
  velas_validas(*N, D);
  // The first candles have no ATR of their own and still move, by the median ATR.
  EXPECT_NE(N->c[0], D.c[0]);
}

TEST(JuicioPrecios, Umbrales) {
  struct Caso {
    std::vector<double> anuales;
    std::optional<double> base;
    bool ok;
    double ganadoras;
  };
  const std::vector<Caso> casos = {
      {{0, 1, 2, 3, 4}, std::nullopt, true, 0.8},    // 4 of 5, a share of exactly 0.8 passes
      {{-1, 1, 2, 3, 4}, std::nullopt, false, 0.8},  // the worst 5 % below 0
      {{5, -1, 3}, std::nullopt, false, 0.667},
      {{0, 0, 0, 0, 1}, std::nullopt, false, 0.2},
      {{1, 2, 3, 4, 5}, 6.0, true, 1.0},  // median 3 = half of 6
      {{1, 2, 3, 4, 5}, 6.2, false, 1.0},
      {{1, 2, 3, 4, 5}, 0.0, true, 1.0},
      {{1, 2, 3, 4, 5}, -20.0, true, 1.0},
  };
  for (const Caso& c : casos) {
    const Json r = robustez::juicio_precios(c.anuales, c.base);
    EXPECT_EQ(r["ok"], c.ok) << comun::dumps(r);
    EXPECT_EQ(r["ganadoras"], c.ganadoras) << comun::dumps(r);
    EXPECT_EQ(r["repeticiones"], c.anuales.size());
  }
  // A 5th percentile of exactly 0 fails, whatever the rest.
  std::vector<double> a(21, 10.0);
  a[0] = a[1] = 0;
  const Json r = robustez::juicio_precios(a, std::nullopt);
  EXPECT_EQ(r["p5"], 0.0);
  EXPECT_EQ(r["ok"], false);
}

}  // namespace
