// Measures of a daily series, weights, the weekly table and the correlations.
// Expected figures were computed once with pandas 1.5 / NumPy 1.24 on the same
// series (tests/apoyo.hpp draws them).
#include <gtest/gtest.h>

#include <cmath>

#include "cartera/cartera.hpp"
#include "cartera/interno.hpp"
#include "cartera/tests/apoyo.hpp"

namespace {

using apoyo::dia;
using cartera::Json;

std::vector<double> repetir(std::initializer_list<std::pair<int, double>> tramos) {
  std::vector<double> r;
  for (auto [n, v] : tramos) r.insert(r.end(), static_cast<std::size_t>(n), v);
  return r;
}

TEST(Medidas, CasosConocidos) {
  struct Caso {
    const char* nombre;
    std::vector<double> r;
    const char* esperado;
  };
  const std::vector<Caso> casos = {
      {"19 valores", repetir({{19, 0.01}}),
       R"({"anual": null, "caida": null, "sharpe": null, "ret_dd": null, "estabilidad": null, "ulcer": null, "volatilidad": null})"},
      {"20 valores", repetir({{10, 0.01}, {10, -0.005}}),
       R"({"anual": 86.3, "caida": -4.89, "sharpe": 5.29, "ret_dd": 17.65, "estabilidad": 0.206, "ulcer": 2.16, "volatilidad": 11.91})"},
      {"252 ceros", repetir({{252, 0.0}}),
       R"({"anual": 0.0, "caida": 0.0, "sharpe": null, "ret_dd": 0.0, "estabilidad": 0.0, "ulcer": 0.0, "volatilidad": 0.0})"},
      // Constant: no Sharpe (a floating-point deviation near 2e-19 would give 7e16),
      // and the drawdown under 1 % counts as 1 % in ret_dd.
      {"252 de 0.001", repetir({{252, 0.001}}),
       R"({"anual": 28.64, "caida": 0.0, "sharpe": null, "ret_dd": 28.64, "estabilidad": 1.0, "ulcer": 0.0, "volatilidad": 0.0})"},
      {"caída desde el pico", repetir({{10, 0.01}, {1, -0.05}, {9, 0.0}}),
       R"({"anual": 83.57, "caida": -5.0, "sharpe": 3.06, "ret_dd": 16.71, "estabilidad": 0.044, "ulcer": 3.54, "volatilidad": 20.62})"},
      {"caída desde el capital inicial", repetir({{1, -0.1}, {19, 0.0}}),
       R"({"anual": -73.49, "caida": -10.0, "sharpe": -3.64, "ret_dd": -7.35, "estabilidad": 0.0, "ulcer": 10.0, "volatilidad": 34.6})"},
      {"aleatoria", apoyo::serie_lcg(7, dia(2020, 1, 1), dia(2021, 12, 31), 0.0005).valores,
       R"({"anual": 6.31, "caida": -10.52, "sharpe": 0.71, "ret_dd": 0.6, "estabilidad": 0.171, "ulcer": 3.57, "volatilidad": 9.17})"},
      {"aleatoria a la baja", apoyo::serie_lcg(8, dia(2020, 1, 1), dia(2020, 12, 31), -0.001, 2.0).valores,
       R"({"anual": -33.58, "caida": -35.97, "sharpe": -2.27, "ret_dd": -0.93, "estabilidad": -0.876, "ulcer": 22.05, "volatilidad": 17.36})"},
  };
  for (const auto& c : casos)
    EXPECT_EQ(comun::dumps_utf8(cartera::medidas(c.r).json()), c.esperado) << c.nombre;
}

TEST(Medidas, NoFinitoEsNuloYCadaMedidaIgualSola) {
  // A day losing everything: the log of the curve is -inf, so no stability.
  auto r = repetir({{10, 0.01}, {1, -1.0}, {9, 0.0}});
  const auto m = cartera::medidas(r);
  EXPECT_FALSE(m.estabilidad.has_value());
  EXPECT_EQ(m.caida, -100.0);
  // Each measure computed alone equals the one computed with the others.
  const auto s = apoyo::serie_lcg(11, dia(2021, 1, 1), dia(2022, 6, 30), 0.0003);
  const auto todas = cartera::medidas(s.valores);
  for (const char* clave : cartera::CLAVES_MEDIDAS) {
    const auto sola = cartera::interno::medidas_de(s.valores.data(), s.valores.size(), cartera::interno::campo_de(clave));
    EXPECT_EQ(sola.campo(clave), todas.campo(clave)) << clave;
  }
}

TEST(Valor, NuloOAusenteEsMenosMilMillones) {
  cartera::Medidas m;
  m.anual = 3.5;
  EXPECT_EQ(cartera::valor(m, "anual"), 3.5);
  EXPECT_EQ(cartera::valor(m, "sharpe"), -1e9);
  EXPECT_EQ(cartera::valor(m, "caida_maxima"), -1e9);
  ASSERT_EQ(cartera::OBJETIVOS.size(), 4u);
  EXPECT_STREQ(cartera::OBJETIVOS[1].etiqueta, "Rentabilidad / caída");
}

cartera::Tabla tabla(std::vector<std::vector<double>> cols) {
  cartera::Tabla t;
  for (std::size_t i = 0; i < cols[0].size(); ++i) t.dias.push_back(dia(2024, 1, 1) + static_cast<std::int32_t>(i));
  for (std::size_t c = 0; c < cols.size(); ++c) {
    t.columnas.push_back("G" + std::to_string(c + 1));
    t.valores.insert(t.valores.end(), cols[c].begin(), cols[c].end());
  }
  return t;
}

TEST(Pesos, VolatilidadInversaEIguales) {
  const std::vector<double> a = {0.01, -0.01, 0.012, -0.008, 0.0};
  std::vector<double> b;
  for (double v : a) b.push_back(2 * v);
  const std::vector<double> plana(5, 0.001);
  struct Caso {
    std::vector<std::vector<double>> cols;
    const char* modo;
    std::vector<double> pesos;
  };
  const std::vector<Caso> casos = {
      {{a, b}, "volatilidad", {2.0 / 3, 1.0 / 3}},
      {{a, plana, b}, "volatilidad", {2.0 / 3, 0.0, 1.0 / 3}},
      {{plana, plana}, "volatilidad", {0.5, 0.5}},
      {{a, b, plana}, "iguales", {1.0 / 3, 1.0 / 3, 1.0 / 3}},
      {{a, b}, "", {0.5, 0.5}},
      {{a, b}, "Volatilidad", {0.5, 0.5}},
  };
  for (const auto& c : casos) {
    const auto w = cartera::pesos_de(tabla(c.cols), c.modo);
    ASSERT_EQ(w.size(), c.pesos.size());
    for (std::size_t i = 0; i < w.size(); ++i) EXPECT_NEAR(w[i], c.pesos[i], 1e-15) << c.modo << " " << i;
  }
  const auto comb = cartera::combinar(tabla({a, b}), "iguales");
  const std::vector<double> esperada = {0.015, -0.015, 0.018, -0.012, 0.0};
  for (std::size_t i = 0; i < esperada.size(); ++i) EXPECT_NEAR(comb.serie[i], esperada[i], 1e-17);
}

// The three strategies of the fixed portfolio over their common period.
cartera::Tabla tabla_fija() {
  const auto g1 = apoyo::serie_lcg(1, dia(2020, 1, 1), dia(2021, 6, 30), 0.0004);
  const auto g2 = apoyo::serie_lcg(2, dia(2020, 3, 2), dia(2021, 9, 30), 0.0006);
  const auto g3 = apoyo::serie_lcg(3, dia(2019, 6, 3), dia(2021, 3, 31), 0.0003, 0.5);
  cartera::Tabla t;
  t.columnas = {"G1", "G2", "G3"};
  for (const auto* s : {&g1, &g2, &g3})
    for (std::size_t i = 0; i < s->dias.size(); ++i) {
      if (s->dias[i] < dia(2020, 3, 2) || s->dias[i] > dia(2021, 3, 31)) continue;
      if (s == &g1) t.dias.push_back(s->dias[i]);
      t.valores.push_back(s->valores[i]);
    }
  return t;
}

TEST(Tablas, IgualQuePandasAlUltimoBit) {
  const auto t = tabla_fija();
  ASSERT_EQ(t.filas(), 283u);
  // Weeks Monday to Sunday: 57 weeks, each the product of (1 + value) minus 1.
  std::size_t semanas = 0;
  const auto s = cartera::interno::tabla_semanal(t, semanas);
  ASSERT_EQ(semanas, 57u);
  const double esperadas[3][3] = {
      {-0.01952289835302201, 0.00628082266898411, -0.004949826076335984},
      {0.01840703300403268, 0.004055154723686227, -0.0013814055883540899},
      {-0.010682698826273151, 0.008604654335155448, 0.002270036593578384},
  };
  for (std::size_t c = 0; c < 3; ++c) {
    EXPECT_EQ(s[c * semanas], esperadas[c][0]);
    EXPECT_EQ(s[c * semanas + 1], esperadas[c][1]);
    EXPECT_EQ(s[c * semanas + 56], esperadas[c][2]);
  }
  // Sample deviations 0.005972170317974383, 0.005759956585093827 and
  // 0.002949771430423462 give these weights and this combined series.
  const auto comb = cartera::combinar(t, "volatilidad");
  EXPECT_EQ(comb.pesos, (std::vector<double>{0.24621661552129098, 0.25528795942902266, 0.4984954250496863}));
  EXPECT_EQ(comb.serie[0], -0.0034110171466522005);
  EXPECT_EQ(comb.serie[100], -0.0002986958271770671);
  EXPECT_EQ(comb.serie[282], 0.00023828879406639802);
  // Correlations (pandas: 0.06775308302621987, -0.06235566227158686 daily;
  // 0.11626327313996859, -0.10047878090480811 weekly), rounded to 3 decimals.
  const auto d = cartera::interno::correlaciones(t.valores.data(), 3, t.filas());
  EXPECT_EQ(d, (std::vector<double>{1.0, 0.068, -0.006, 0.068, 1.0, -0.062, -0.006, -0.062, 1.0}));
  const auto w = cartera::interno::correlaciones(s.data(), 3, semanas);
  EXPECT_EQ(w, (std::vector<double>{1.0, 0.116, 0.142, 0.116, 1.0, -0.1, 0.142, -0.1, 1.0}));
}

TEST(Tablas, CorrelacionDeColumnaConstanteEsCero) {
  // Nine columns (more than one block of the correlation loop), one constant.
  std::vector<std::vector<double>> cols;
  for (int c = 0; c < 9; ++c)
    cols.push_back(c == 4 ? std::vector<double>(30, 0.002)
                          : apoyo::serie_lcg(static_cast<std::uint64_t>(c + 20), dia(2024, 1, 1), dia(2024, 2, 11), 0.0).valores);
  const auto t = tabla(cols);
  const auto r = cartera::interno::correlaciones(t.valores.data(), 9, t.filas());
  for (std::size_t i = 0; i < 9; ++i) {
    EXPECT_EQ(r[4 * 9 + i], 0.0);
    EXPECT_EQ(r[i * 9 + 4], 0.0);
    if (i != 4) {
      EXPECT_EQ(r[i * 9 + i], 1.0);
    }
    for (std::size_t j = 0; j < 9; ++j) {
      EXPECT_EQ(r[i * 9 + j], r[j * 9 + i]);
      if (i != 4 && j != 4) {
        EXPECT_EQ(r[i * 9 + j], comun::py_round(comun::correlacion(cols[i], cols[j]), 3));
      }
    }
  }
}

TEST(Tablas, SemanasSinFilasValenCeroYFechas) {
  cartera::Tabla t;
  t.columnas = {"G1"};
  t.dias = {dia(2024, 1, 7), dia(2024, 1, 8), dia(2024, 1, 22)};  // Sunday, Monday, Monday two weeks on
  t.valores = {0.1, 0.1, 0.2};
  std::size_t semanas = 0;
  const auto s = cartera::interno::tabla_semanal(t, semanas);
  ASSERT_EQ(semanas, 4u);
  EXPECT_NEAR(s[0], 0.1, 1e-15);
  EXPECT_NEAR(s[1], 0.1, 1e-15);
  EXPECT_EQ(s[2], 0.0);
  EXPECT_NEAR(s[3], 0.2, 1e-15);
  EXPECT_EQ(cartera::texto_fecha(dia(1969, 12, 31)), "1969-12-31");
  EXPECT_EQ(cartera::texto_fecha(dia(2024, 2, 29)), "2024-02-29");
}

}  // namespace

namespace {

TEST(Redondeo, IgualQuePyRound) {
  comun::Azar azar(2026);
  std::vector<double> valores = {0.0, -0.0, 0.0005, -0.0005, 0.125, 2.675, 1.0005, -2.5e-5, 0.9995, 1e6, -3e7, 1e-300};
  for (int i = 0; i < 40000; ++i) {
    const double escala = std::pow(10.0, static_cast<double>(azar.randint(-6, 7)));
    valores.push_back((azar.random() * 2 - 1) * escala);
    // Exact ties and their neighbours at 1 to 4 decimals.
    const double tie = (static_cast<double>(azar.randint(-200000, 200000)) + 0.5) / std::pow(10.0, static_cast<double>(azar.randint(1, 4)));
    valores.push_back(tie);
    valores.push_back(std::nextafter(tie, 1e9));
  }
  for (double x : valores)
    for (int n = 0; n <= 4; ++n) {
      const double a = cartera::interno::redondear(x, n), b = comun::py_round(x, n);
      ASSERT_EQ(std::signbit(a), std::signbit(b)) << x << " " << n;
      ASSERT_EQ(a, b) << x << " " << n;
    }
}

}  // namespace
