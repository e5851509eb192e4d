// The robust bank's pieces that work on plain values, and the register line.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "motor/motor.hpp"
#include "motor/robusto.hpp"
#include "pruebas/pruebas.hpp"

namespace {

using comun::Json;
namespace banco = motor::banco;

std::string texto(const Json& j) { return comun::dumps_utf8(j); }

// --- neighbour variants -----------------------------------------------------

TEST(Vecinos, SalidasYParametros) {
  struct Caso {
    const char* estrategia;
    std::vector<std::string> esperadas;  // the changed entry of each variant
  };
  const Caso casos[] = {
      // Not "fija": four exit variants; "barras" 1 x0.5 truncates to 0, so it keeps 1.
      {R"({"salida": "arrastre", "stop": 2, "barras": 1, "tp": 2, "p": []})",
       {R"("stop": 1)", R"("stop": 2)", R"("barras": 1)", R"("barras": 2)"}},
      // "fija": the two target variants too; reals stay real.
      {R"({"salida": "fija", "stop": 1.5, "barras": 24, "tp": 2.0, "p": [0, 0.0]})",
       {R"("stop": 1.125)", R"("stop": 1.875)", R"("barras": 12)", R"("barras": 48)", R"("tp": 1.5)",
        R"("tp": 2.5)"}},
      // Integer 5 gives 4 and 6, 1 gives nothing, zero nothing, a real is rounded to 1 decimal.
      {R"({"salida": "contraria", "stop": 3, "barras": 6, "p": [5, 1, 0, 2.5, 14]})",
       {R"("stop": 2)", R"("stop": 3)", R"("barras": 3)", R"("barras": 12)", R"("p": [4, 1, 0, 2.5, 14])",
        R"("p": [6, 1, 0, 2.5, 14])", R"("p": [5, 1, 0, 2.0, 14])", R"("p": [5, 1, 0, 3.0, 14])",
        R"("p": [5, 1, 0, 2.5, 11])", R"("p": [5, 1, 0, 2.5, 17])"}},
  };
  for (const auto& caso : casos) {
    const Json c = comun::loads(caso.estrategia);
    const auto v = banco::vecinos(c);
    ASSERT_EQ(v.size(), caso.esperadas.size()) << caso.estrategia;
    for (std::size_t i = 0; i < v.size(); ++i) {
      // Every variant is the strategy with at most the named entry changed, in its place.
      const std::string& esperada = caso.esperadas[i];
      const std::string clave = esperada.substr(1, esperada.find('"', 1) - 1);
      ASSERT_EQ(v[i].size(), c.size());
      auto a = c.begin();
      for (auto b = v[i].begin(); b != v[i].end(); ++a, ++b) {
        ASSERT_EQ(a.key(), b.key());
        if (b.key() == clave)
          EXPECT_EQ('"' + b.key() + "\": " + texto(*b), esperada) << caso.estrategia << " #" << i;
        else
          EXPECT_EQ(texto(*a), texto(*b)) << caso.estrategia << " #" << i;
      }
    }
  }
}

TEST(Vecinos, ClaveQueFalta) {
  EXPECT_THROW(banco::vecinos(comun::loads(R"({"salida": "fija", "stop": 1, "barras": 2, "p": []})")),
               comun::ErrorPy);  // "tp" is needed with "fija"
  EXPECT_THROW(banco::vecinos(comun::loads(R"({"salida": "x", "stop": 1, "barras": 2})")), comun::ErrorPy);
}

// --- a backtest that passes -------------------------------------------------

TEST(Supera, TradesYFactorDeBeneficio) {
  auto lista = [](std::vector<double> v, std::size_t ceros) {
    v.insert(v.end(), ceros, 0.0);  // a zero result is a trade that adds to neither side
    return v;
  };
  struct Caso {
    std::vector<double> r;
    std::size_t minimo;
    double pf;
    bool pasa;
  };
  const Caso casos[] = {
      {lista({1.1, -1.0}, 28), 30, 1.1, false},         // factor exactly 1.1 is not above it
      {lista({1.125, -1.0}, 28), 30, 1.1, true},
      {lista({1.125, -1.0}, 27), 30, 1.1, false},       // 29 trades
      {lista({0.5, 0.25}, 28), 30, 1.1, false},         // no losses at all
      {lista({1.5, -1.0}, 13), 15, 1.0, true},          // another market: 15 trades, one loss
      {lista({1.0, -1.0}, 13), 15, 1.0, false},         // factor exactly 1
      {lista({1.5, -1.0}, 12), 15, 1.0, false},
  };
  for (const auto& c : casos) EXPECT_EQ(banco::supera(c.r, c.minimo, c.pf), c.pasa) << c.r.size() << " " << c.pf;
}

// --- years and quarters -----------------------------------------------------

std::int64_t ns(const char* iso) {
  std::tm t{};
  strptime(iso, "%Y-%m-%dT%H:%M:%S", &t);
  return static_cast<std::int64_t>(timegm(&t)) * 1'000'000'000;
}

TEST(Anos, AnosTrimestresOHistoriaCorta) {
  struct Caso {
    std::vector<std::pair<const char*, double>> ops;
    double parte;
    const char* por;
    const char* por_ano;
  };
  const Caso casos[] = {
      // 2019 and 2024 are partial; 2022 has no trade and is simply absent.
      {{{"2019-06-01T00:00:00", -0.5},
        {"2020-02-01T00:00:00", 0.1},
        {"2020-08-01T00:00:00", -0.05},
        {"2021-01-01T00:00:00", -0.2},
        {"2023-12-31T23:59:59", 0.3},
        {"2024-03-01T00:00:00", -0.5}},
       2.0 / 3.0,
       "años",
       R"({"2019": -50.0, "2020": 5.0, "2021": -20.0, "2023": 30.0, "2024": -50.0})"},
      // Two calendar years: none whole, so whole quarters; a quarter ends at 23:59:59 of 31 March.
      {{{"2020-01-15T00:00:00", 0.1},
        {"2020-03-31T23:59:59", 0.1},
        {"2020-04-01T00:00:00", -0.1},
        {"2020-08-01T00:00:00", 0.1},
        {"2020-11-01T00:00:00", 0.1},
        {"2021-01-01T00:00:00", -0.1}},
       2.0 / 3.0,
       "trimestres",
       R"({"2020": 30.0, "2021": -10.0})"},
      // Fewer than 2 whole quarters: a short history, 0.0 without a whole year.
      {{{"2020-01-15T00:00:00", 0.1}, {"2020-04-15T00:00:00", 0.1}, {"2020-07-15T00:00:00", 0.1}},
       0.0,
       "historia corta",
       R"({"2020": 30.0})"},
      // One whole year, one whole quarter: short, keeping the share of that year.
      {{{"2019-12-15T00:00:00", -0.1}, {"2020-06-15T00:00:00", 0.1}, {"2021-01-15T00:00:00", -0.1}},
       1.0,
       "historia corta",
       R"({"2019": -10.0, "2020": 10.0, "2021": -10.0})"},
  };
  for (const auto& caso : casos) {
    std::vector<std::int64_t> t;
    std::vector<double> r;
    for (const auto& [iso, x] : caso.ops) {
      t.push_back(ns(iso));
      r.push_back(x);
    }
    const auto a = banco::anos(t, r);
    EXPECT_DOUBLE_EQ(a.parte, caso.parte) << caso.por;
    EXPECT_EQ(a.por, caso.por);
    EXPECT_EQ(texto(a.por_ano), caso.por_ano);
  }
}

TEST(Anos, OperacionesPorAno) {
  EXPECT_EQ(banco::ops_por_ano(10, 4.0), 2);  // 2.5: ties to even
  EXPECT_EQ(banco::ops_por_ano(14, 4.0), 4);  // 3.5
  EXPECT_EQ(banco::ops_por_ano(1, 10.0), 1);  // at least one
  EXPECT_THROW(banco::ops_por_ano(3, 0.0), comun::ErrorPy);
}

// --- Monte Carlo ------------------------------------------------------------

TEST(MonteCarlo, SerieConstanteEsDeterminista) {
  comun::Azar azar;
  const std::vector<double> bajada(10, -0.1);
  auto mc = banco::montecarlo(bajada, 5, azar);
  EXPECT_DOUBLE_EQ(mc.caida, std::pow(0.9, 10) - 1.0);
  EXPECT_EQ(mc.riesgo, 1.0);
  const std::vector<double> subida(7, 0.02);
  mc = banco::montecarlo(subida, 3, azar);
  EXPECT_EQ(mc.caida, 0.0);
  EXPECT_EQ(mc.riesgo, 0.0);
}

TEST(MonteCarlo, PerdidasMayoresQueLaCuentaSeCuentanComoCasiTodo) {
  // Unfloored, two trades of -1.5 would compound to (-0.5)(-0.5) = +0.25.
  comun::Azar azar(1);
  const std::vector<double> r{-1.5, -1.5};
  const auto mc = banco::montecarlo(r, 2, azar, 50);
  EXPECT_NEAR(mc.caida, 0.01 * 0.01 - 1.0, 1e-12);
  EXPECT_EQ(mc.riesgo, 1.0);
}

TEST(MonteCarlo, SorteoUniforme) {
  comun::Azar azar(2026);
  // One trade a year drawn from a win and a loss: about half the years lose.
  const std::vector<double> r{0.1, -0.1};
  EXPECT_NEAR(banco::montecarlo(r, 1, azar).riesgo, 0.5, 0.03);
  // Orders of +0.5, -0.5, -0.5: the largest drawdown is -0.625 when the win
  // comes second (a third of the orders), else -0.75; the 5th percentile is -0.75.
  const std::vector<double> s{0.5, -0.5, -0.5};
  EXPECT_DOUBLE_EQ(banco::montecarlo(s, 1, azar).caida, -0.75);
  EXPECT_THROW(banco::montecarlo(std::vector<double>{}, 1, azar), comun::ErrorPy);
}

// --- verdicts and the result ------------------------------------------------

banco::Medidas buenas() {
  banco::Medidas m;
  m.vecinos = 0.75;
  m.anos.parte = 0.8;
  m.anos.por = "años";
  m.anos.por_ano = comun::loads(R"({"2019": 1.5, "2020": -0.3})");
  m.retraso = 4.04;
  m.costes = 2.25;
  m.mc = {-0.2, 0.1};
  m.mercados = 0.5;
  return m;
}

TEST(Resultado, ClavesEnSuOrden) {
  EXPECT_EQ(texto(banco::resultado(buenas(), false)),
            R"({"vecinos": 0.75, "anos": 0.8, "anos_por": "años", "retraso": 4.0, "costes_triples": 2.2, )"
            R"("caida_95": -20.0, "prob_perder_ano": 0.1, "mercados": 0.5, "por_ano": {"2019": 1.5, "2020": -0.3}, )"
            R"("fallos": [], "avisos": []})");
}

TEST(Resultado, UmbralesEnLaIgualdad) {
  struct Caso {
    const char* nombre;
    void (*cambio)(banco::Medidas&);
    bool mejoras;
    const char* fallos;
    const char* avisos;
  };
  const Caso casos[] = {
      {"en el limite pasan", [](banco::Medidas& m) {
         m.vecinos = 0.7;
         m.anos.parte = 0.6;
         m.mercados = 0.4;
       }, false, "[]", "[]"},
      {"por debajo fallan", [](banco::Medidas& m) {
         m.vecinos = 0.69;
         m.anos.parte = 0.59;
         m.mercados = 0.39;
       }, false, R"(["vecinos", "años", "mercados"])", "[]"},
      {"retraso y costes nulos", [](banco::Medidas& m) {
         m.retraso = 0.0;
         m.costes = 0.0;
       }, false, R"(["retraso", "costes"])", "[]"},
      {"caida -35 y riesgo 0.25 fallan", [](banco::Medidas& m) { m.mc = {-0.35, 0.25}; }, false,
       R"(["montecarlo", "capital"])", "[]"},
      {"historia corta", [](banco::Medidas& m) {
         m.anos.parte = 0.0;
         m.anos.por = "historia corta";
       }, false, R"(["historia corta"])", "[]"},
      {"historia corta con parte suficiente", [](banco::Medidas& m) {
         m.anos.parte = 1.0;
         m.anos.por = "historia corta";
       }, false, "[]", "[]"},
      {"sin otros mercados", [](banco::Medidas& m) { m.mercados.reset(); }, false, "[]", "[]"},
      {"mejoras: aviso", [](banco::Medidas& m) { m.mercados = 0.3; }, true, "[]", R"(["mercados"])"},
      {"mejoras sin mercados", [](banco::Medidas& m) { m.mercados.reset(); }, true, "[]", "[]"},
      {"mejoras y parte suficiente", [](banco::Medidas& m) { m.mercados = 0.4; }, true, "[]", "[]"},
  };
  for (const auto& caso : casos) {
    auto m = buenas();
    caso.cambio(m);
    const Json r = banco::resultado(m, caso.mejoras);
    EXPECT_EQ(texto(r["fallos"]), caso.fallos) << caso.nombre;
    EXPECT_EQ(texto(r["avisos"]), caso.avisos) << caso.nombre;
  }
  // The limits are judged on the unrounded values: -34.96 shows as -35.0 but passes.
  auto m = buenas();
  m.mc = {-0.3496, 0.2496};
  const Json r = banco::resultado(m, false);
  EXPECT_EQ(texto(r["fallos"]), "[]");
  EXPECT_EQ(texto(r["caida_95"]), "-35.0");
  EXPECT_EQ(texto(r["prob_perder_ano"]), "0.25");
  m.mercados.reset();
  EXPECT_EQ(texto(banco::resultado(m, false)["mercados"]), "null");
}

// --- the evaluation's small pieces -------------------------------------------

TEST(Evaluacion, IdeaTramosYFecha) {
  EXPECT_EQ(motor::idea(comun::loads(
                R"({"clase": "forex", "sim": "EURUSD", "tf": "1h", "fam": "rsi", "p": [14], "lado": 1, "salida": "fija"})")),
            "EURUSD|1h|rsi|1|fija");
  EXPECT_EQ(motor::idea(comun::loads(R"({"sim": "X", "tf": "4h", "fam": "ema", "lado": -1.0, "salida": "arrastre"})")),
            "X|4h|ema|-1.0|arrastre");
  EXPECT_THROW(motor::idea(comun::loads(R"({"sim": "X", "tf": "4h", "fam": "ema", "salida": "fija"})")),
               comun::ErrorPy);

  // Ten trades split 3, 3, 2 and 2: only that split makes all four parts positive.
  const std::vector<double> diez{-0.1, -0.1, 0.3, -0.1, -0.1, 0.3, -0.1, 0.2, -0.1, 0.2};
  EXPECT_EQ(motor::tramos(diez), 4);
  EXPECT_EQ(motor::tramos(std::vector<double>{0.1, 0.1, 0.1}), 0);
  EXPECT_EQ(motor::tramos(std::vector<double>{0.1, -0.1, 0.1, 0.0}), 2);

  EXPECT_EQ(motor::fecha_utc(1704067200LL * 1'000'000'000), "2024-01-01");
  EXPECT_EQ(motor::fecha_utc(1704067199LL * 1'000'000'000), "2023-12-31");
  EXPECT_EQ(motor::fecha_utc(-1), "1969-12-31");
}

TEST(Registro, UnaLineaPorFila) {
  pruebas::CarpetaTemporal dir;
  const auto anterior = motor::REGISTRO();
  motor::REGISTRO(dir.ruta() / "registro.jsonl");
  const Json fila = comun::loads(
      R"({"c": {"sim": "ÑAÑA", "p": [14, 2.0]}, "mercado": null, "K": 3, "hora": "05/03/2024 14:03", "x": 1e-05, "aprobada": false})");
  motor::anotar(fila);
  motor::anotar(Json::object({{"a", 1}}));
  motor::REGISTRO(anterior);
  EXPECT_EQ(pruebas::leer(dir.ruta() / "registro.jsonl"),
            "{\"c\": {\"sim\": \"ÑAÑA\", \"p\": [14, 2.0]}, \"mercado\": null, \"K\": 3, "
            "\"hora\": \"05/03/2024 14:03\", \"x\": 1e-05, \"aprobada\": false}\n"
            "{\"a\": 1}\n");
}

}  // namespace
