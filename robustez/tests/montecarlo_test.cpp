// Trade Monte Carlo and the statistics under the Monte Carlo tests.
#include "robustez/montecarlo.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "robustez/estadistica.hpp"
#include "robustez/tests/numpy_graficos.hpp"

namespace {

using comun::Json;

// Trades whose net contributions are `r`, in that order.
std::vector<motor::Operacion> operaciones(const std::vector<double>& r) {
  std::vector<motor::Operacion> ops;
  for (std::size_t i = 0; i < r.size(); ++i)
    ops.push_back({static_cast<std::int64_t>(i),
                   static_cast<std::int64_t>(i) + 1,
                   r[i],
                   {"forex", "EURUSD"},
                   1,
                   static_cast<std::int64_t>(i),
                   r[i]});
  return ops;
}

// A generator that counts its draws (uniform() draws through random()).
struct Contador : robustez::Rng {
  int llamadas = 0;
  Contador() : Rng(2026) {}
  double random() override { return ++llamadas, Rng::random(); }
  std::int64_t integers(std::int64_t lo, std::int64_t hi) override { return ++llamadas, Rng::integers(lo, hi); }
  double normal(double loc, double scale) override { return ++llamadas, Rng::normal(loc, scale); }
};

// 30 trades, mostly winners, some losses.
std::vector<double> mixtas() {
  std::vector<double> r;
  for (int i = 0; i < 30; ++i) r.push_back(i % 4 == 3 ? -0.012 : 0.009 + 0.001 * (i % 3));
  return r;
}

TEST(CaidaReal, ElCapitalInicialEsElPrimerPico) {
  EXPECT_DOUBLE_EQ(robustez::_caida(std::vector<double>{-0.25, 0.5, 0.5}), -25.0);
  EXPECT_DOUBLE_EQ(robustez::_caida(std::vector<double>{0.1, -0.5, 0.2}), -50.0);
  EXPECT_EQ(robustez::_caida(std::vector<double>{0.1, 0.2}), 0.0);
  EXPECT_THROW(robustez::_caida(std::vector<double>{}), comun::ErrorPy);
}

TEST(MontecarloOperaciones, NueveOperacionesNoSortean) {
  Contador g;
  const Json r =
      robustez::montecarlo_operaciones(operaciones(std::vector<double>(9, 0.01)), 2.0, 8000, 0.0005, std::nullopt, g);
  EXPECT_EQ(comun::dumps(r), R"({"ok": false, "motivo": "pocas operaciones"})");
  EXPECT_EQ(g.llamadas, 0);
}

TEST(MontecarloOperaciones, MapaCompletoEnSuOrdenYLotesDe2500) {
  Contador g;
  const std::vector<double> r = mixtas();
  const Json m = robustez::montecarlo_operaciones(operaciones(r), 2.0, 2500, 0.0005, std::nullopt, g);
  std::vector<std::string> claves;
  for (const auto& [k, v] : m.items()) claves.push_back(k);
  EXPECT_EQ(claves,
            (std::vector<std::string>{"ok", "caida_real", "caida_95", "remuestreo_anual_p5", "remuestreo_caida_95",
                                      "anual_saltando_10pct_p5", "anual_desliz_p5", "repeticiones"}));
  EXPECT_EQ(m["repeticiones"], 2500);
  EXPECT_TRUE(m["repeticiones"].is_number_integer());
  EXPECT_EQ(m["caida_real"], comun::py_round(robustez::_caida(r), 2));
  // Per repetition: 29 shuffle swaps, 30 skip draws, 30 slippages, 30 picks.
  EXPECT_EQ(g.llamadas, 2500 * (29 + 30 + 30 + 30));

  robustez::Rng h(2026);
  const robustez::MuestrasMc s = robustez::muestras_mc(r, 2.0, 2500, 0.0005, h);
  for (const auto* v : {&s.caidas, &s.saltando, &s.desliz, &s.remuestreo_anual, &s.remuestreo_caida})
    EXPECT_EQ(v->size(), 2500u);
  for (double c : s.caidas) EXPECT_LE(c, 0.0);
  // The same draws as the full test's, so its percentiles are these.
  EXPECT_EQ(m["caida_95"], comun::py_round(comun::percentil(s.caidas, 5), 2));
  EXPECT_EQ(m["anual_desliz_p5"], comun::py_round(comun::percentil(s.desliz, 5), 2));
}

TEST(MontecarloOperaciones, LasMuestrasSiguenSusReglas) {
  // Every trade the same: every order and every resample is the real sequence,
  // so the drawdowns are the real one and the resampled return the real one.
  const std::vector<double> r(12, -0.01);
  robustez::Rng g(2026);
  const robustez::MuestrasMc s = robustez::muestras_mc(r, 1.0, 50, 0.0005, g);
  const double real = (std::pow(0.99, 12) - 1) * 100;
  for (std::size_t i = 0; i < 50; ++i) {
    EXPECT_NEAR(s.caidas[i], robustez::_caida(r), 1e-9);
    EXPECT_NEAR(s.remuestreo_caida[i], robustez::_caida(r), 1e-9);
    EXPECT_NEAR(s.remuestreo_anual[i], real, 1e-9);
    EXPECT_GE(s.saltando[i], real - 1e-9);  // skipping losers only helps
    EXPECT_LT(s.desliz[i], real);           // slippage only costs
  }
  // A loss of -1.5 is capped at -0.99 in the annual figures, never in the drawdowns.
  std::vector<double> q(10, 0.01), tope = q;
  q[4] = -1.5;
  tope[4] = -0.99;
  robustez::Rng g1(5), g2(5);
  const robustez::MuestrasMc a = robustez::muestras_mc(q, 1.0, 20, 0.0005, g1);
  const robustez::MuestrasMc b = robustez::muestras_mc(tope, 1.0, 20, 0.0005, g2);
  EXPECT_EQ(a.saltando, b.saltando);
  EXPECT_EQ(a.desliz, b.desliz);
  EXPECT_EQ(a.remuestreo_anual, b.remuestreo_anual);
  for (std::size_t i = 0; i < 20; ++i) EXPECT_LT(a.caidas[i], -100.0);  // the equity goes below 0
  for (std::size_t i = 0; i < 20; ++i) EXPECT_GT(b.caidas[i], -100.0);
}

TEST(MontecarloOperaciones, SinPerdidasFallaLaPrimeraCondicion) {
  robustez::Rng g(2026);
  const Json m =
      robustez::montecarlo_operaciones(operaciones(std::vector<double>(15, 0.02)), 1.0, 300, 0.0005, std::nullopt, g);
  EXPECT_EQ(m["caida_real"], 0.0);
  EXPECT_EQ(m["caida_95"], 0.0);
  EXPECT_GT(m["remuestreo_anual_p5"].get<double>(), 0);
  EXPECT_EQ(m["ok"], false);
}

TEST(MontecarloOperaciones, ReglaDeAprobado) {
  const robustez::PercentilesMc bueno{-10, 7, 7, 1, -20};
  struct Caso {
    const char* que;
    robustez::PercentilesMc p;
    double caida_real, ref;
    bool ok;
  };
  auto con = [&](auto cambio) {
    robustez::PercentilesMc p = bueno;
    cambio(p);
    return p;
  };
  const std::vector<Caso> casos = {
      {"todo bien", bueno, -8, 12.5, true},
      {"listón de caída 2,5 × -8 = -20, estricto", con([](auto& p) { p.caida_95 = -20; }), -8, 12.5, false},
      {"justo encima del listón", con([](auto& p) { p.caida_95 = -19.99; }), -8, 12.5, true},
      {"caida_real -20 da -40, no -50", con([](auto& p) { p.caida_95 = -40; }), -20, 12.5, false},
      {"caida_real -20, -39.9 pasa", con([](auto& p) { p.caida_95 = -39.9; }), -20, 12.5, true},
      {"saltando en el listón 6,25", con([](auto& p) { p.saltando_p5 = 6.25; }), -8, 12.5, true},
      {"saltando bajo el listón", con([](auto& p) { p.saltando_p5 = 6.2499; }), -8, 12.5, false},
      {"desliz en el listón", con([](auto& p) { p.desliz_p5 = 6.25; }), -8, 12.5, true},
      {"desliz bajo el listón", con([](auto& p) { p.desliz_p5 = 6.2; }), -8, 12.5, false},
      {"remuestreo anual 0 falla", con([](auto& p) { p.remuestreo_anual_p5 = 0; }), -8, 12.5, false},
      {"remuestreo caída -40 falla", con([](auto& p) { p.remuestreo_caida_95 = -40; }), -8, 12.5, false},
      {"una referencia negativa baja el listón", con([](auto& p) { p.saltando_p5 = -3; }), -8, -6, true},
  };
  for (const Caso& c : casos) EXPECT_EQ(robustez::aprueba_mc(c.p, c.caida_real, c.ref), c.ok) << c.que;
}

TEST(MontecarloOperaciones, Referencia) {
  const std::vector<double> r{0.1, 0.1, -0.05};
  EXPECT_EQ(robustez::referencia_mc(r, 2.0, 12.5), 12.5);
  const double calculada = (std::pow(1.1 * 1.1 * 0.95, 0.5) - 1) * 100;
  EXPECT_DOUBLE_EQ(robustez::referencia_mc(r, 2.0, 0.0), calculada);
  EXPECT_DOUBLE_EQ(robustez::referencia_mc(r, 2.0, std::nullopt), calculada);
  // Zero years count as 1e-9 years.
  EXPECT_DOUBLE_EQ(robustez::referencia_mc({0.0}, 0.0, std::nullopt), 0.0);
}

// The golden samples, rebuilt from the formulas the script used.
std::vector<double> muestra(const std::string& nombre) {
  std::vector<double> v;
  if (nombre == "A")
    for (int i = 0; i < 8000; ++i) v.push_back(static_cast<double>((i * 7919) % 10007) / 97.0 - 40.0);
  if (nombre == "B") {
    for (int i = 0; i < 29; ++i) v.push_back(i);
    v.push_back(28);
  }
  if (nombre == "C") v.assign(50, 0.0);
  if (nombre == "D") v = {-25.5, -3.25, 0.1, 7.0, 7.0, 12.125, 99.9};
  if (nombre == "E")
    for (int k = 0; k < 281; ++k) v.push_back(k / 10.0);
  if (nombre == "F")
    for (int i = 0; i < 2500; ++i) v.push_back(-(static_cast<double>((i * 31) % 997) / 7.0));
  return v;
}

TEST(Estadistica, HistogramasYPercentilesComoNumPy) {
  for (const numpy_graficos::Caso& c : numpy_graficos::CASOS) {
    const std::vector<double> v = muestra(c.nombre);
    ASSERT_FALSE(v.empty()) << c.nombre;
    const robustez::Histograma h = robustez::histograma(v);
    EXPECT_EQ(h.cuentas, c.cuentas) << c.nombre;
    EXPECT_EQ(h.bordes, c.bordes) << c.nombre;
    EXPECT_EQ(comun::percentil(v, 5), c.p5) << c.nombre;
    EXPECT_EQ(comun::percentil(v, 50), c.p50) << c.nombre;
    EXPECT_EQ(comun::percentil(v, 95), c.p95) << c.nombre;
  }
}

TEST(Estadistica, HistogramaSinValoresYConValoresNoFinitos) {
  const robustez::Histograma h = robustez::histograma({});
  EXPECT_EQ(h.bordes.front(), 0.0);
  EXPECT_EQ(h.bordes.back(), 1.0);
  EXPECT_EQ(h.cuentas, std::vector<std::int64_t>(28, 0));
  EXPECT_THROW(robustez::histograma({1.0, NAN, 2.0}), comun::ErrorPy);
  EXPECT_THROW(robustez::histograma({1.0, INFINITY}), comun::ErrorPy);
}

TEST(Estadistica, ResumenDeRentabilidades) {
  struct Caso {
    std::vector<double> v;
    double ganadoras, mediana, p5;
  };
  for (const Caso& c : std::vector<Caso>{{{}, 0.0, 0.0, 0.0},
                                         {{1, 2, 3, 4, -1}, 0.8, 2, -0.6},
                                         {{5, -1, 3}, 2.0 / 3, 3, -0.6},
                                         {{10, 7, 4, 3, 2, 1}, 1, 3.5, 1.25}}) {
    const robustez::Resumen r = robustez::resumir(c.v);
    EXPECT_DOUBLE_EQ(r.ganadoras, c.ganadoras);
    EXPECT_DOUBLE_EQ(r.mediana, c.mediana);
    EXPECT_DOUBLE_EQ(r.p5, c.p5);
  }
}

}  // namespace
