// Measures of a stretch's trades and the sampled equity curve.
#include <chrono>
#include <cmath>
#include <string>
#include <vector>

#include "generador/evaluacion/medidas.hpp"
#include "generador/evaluacion/curva.hpp"
#include "generador/evaluacion/nota.hpp"
#include "generador/evaluacion/filtros_usuario.hpp"
#include "gtest/gtest.h"
#include "pruebas/mercados.hpp"

namespace {

using generador::DIA_NS;
using generador::Json;
using motor::Operacion;

constexpr std::int64_t H = 3600'000'000'000;
constexpr std::int64_t A = 1704067200'000'000'000;  // Monday 2024-01-01 00:00 UTC

// A trade signalled two hours before its exit, `dia` days and `hora` hours after A.
Operacion op(double dia, double hora, double neto) {
  const std::int64_t salida = A + static_cast<std::int64_t>(dia * 24 * H) + static_cast<std::int64_t>(hora * H);
  return Operacion{salida - 2 * H, salida, neto, {"etf", "A"}, 1, 0, neto};
}
Operacion op_span(std::int64_t entrada, std::int64_t salida, double neto) {
  return Operacion{entrada, salida, neto, {"etf", "A"}, 1, 0, neto};
}

std::string texto(const Json& j) { return comun::dumps(j); }

const char* const NULOS =
    R"("ret_dd": null, "sqn": null, "sharpe": null, "sortino": null, "estabilidad": null, "ulcer": null, )"
    R"("esperanza": null, "aciertos": null, "ratio_gp": null, "perdidas_seguidas": null, "exposicion": null, )"
    R"("bajo_agua_dias": null, "sqn_r": null, "r_esperado": null})";

TEST(Estadisticas, NoTradeAndOneTradeKeepKeysKindsAndOrder) {
  EXPECT_EQ(texto(generador::estadisticas({}, A, A + 10 * DIA_NS)),
            std::string(R"({"ops": 0, "anual": -100, "pf": 0, "caida": -100, )") + NULOS);
  const std::vector<Operacion> una{op(1, 0, 0.05)};
  EXPECT_EQ(texto(generador::estadisticas(una, A, A + 365 * DIA_NS)),
            std::string(R"({"ops": 1, "anual": 5.0, "pf": 99, "caida": 0.0, "total": 5.0, "anos": 0.999, )") +
                NULOS);
}

// Values checked against an independent computation of the same rules.
TEST(Estadisticas, WholeMapOfMixedAndRisingLists) {
  const std::vector<Operacion> mezcla{
      op_span(A - 5 * H, A + 10 * H, 0.02),     // signalled before the stretch
      op_span(A + 12 * H, A + 30 * H, -0.01),
      op_span(A + 40 * H, A + 50 * H, -0.015),  // second loss in a row
      op_span(A + 100 * H, A + 130 * H, 0.03),  // new high on a Saturday: 5 days under water
      op_span(A + 130 * H, A + 200 * H, -1.5),  // counts as -0.99, under water until the end
      op_span(A + 300 * H, A + 485 * H, 0.05),  // exits after the end: last bucket
  };
  const std::vector<double> Rs{1, -0.5, -0.75, 1.5, -5, 2.5};
  EXPECT_EQ(texto(generador::estadisticas(mezcla, A, A + 20 * DIA_NS, Rs)),
            R"({"ops": 6, "anual": -100.0, "pf": 0.1, "caida": -99.0, "total": -98.92, "anos": 0.055, )"
            R"("ret_dd": -1.01, "sqn": -1.0, "sharpe": -3.9, "sortino": -3.79, "estabilidad": -0.687, )"
            R"("ulcer": 57.15, "esperanza": -15.25, "aciertos": 50.0, "ratio_gp": 0.1, "perdidas_seguidas": 2, )"
            R"("exposicion": 66.2, "bajo_agua_dias": 14, "sqn_r": -0.21, "r_esperado": -0.208})");

  std::vector<Operacion> sube;
  for (std::int64_t i = 0; i < 12; ++i) sube.push_back(op_span(A + i * 24 * H, A + i * 24 * H + 6 * H, 0.01 * static_cast<double>(1 + i % 3)));
  EXPECT_EQ(texto(generador::estadisticas(sube, A, A + 14 * DIA_NS)),
            R"({"ops": 12, "anual": 972.39, "pf": 99, "caida": 0.0, "total": 26.78, "anos": 0.038, )"
            R"("ret_dd": 972.39, "sqn": 8.49, "sharpe": 31.08, "sortino": null, "estabilidad": 0.996, )"
            R"("ulcer": 0.0, "esperanza": 2.0, "aciertos": 100.0, "ratio_gp": null, "perdidas_seguidas": 0, )"
            R"("exposicion": 21.4, "bajo_agua_dias": 0, "sqn_r": null, "r_esperado": null})");
}

struct Caso {
  const char* nombre;
  std::vector<Operacion> o;
  std::int64_t b;  // end of the stretch that starts at A
  Json esperado;   // the keys to check
};

TEST(Estadisticas, EdgeCases) {
  std::vector<Operacion> cien, cincuenta;
  for (int i = 0; i < 150; ++i) cien.push_back(op(i / 10.0, 0, i % 2 ? -0.01 : 0.02));
  for (int i = 0; i < 50; ++i) cincuenta.push_back(op(i / 10.0, 0, i % 2 ? -0.01 : 0.02));
  const Caso casos[] = {
      {"one bucket, negative day", {op(0, 1, -0.01), op(0, 2, -0.02)}, A + 20 * H,
       {{"sharpe", nullptr}, {"sortino", -15.87}}},
      {"one bucket, positive day", {op(0, 1, 0.01), op(0, 2, 0.02)}, A + 20 * H,
       {{"sharpe", nullptr}, {"sortino", nullptr}}},
      {"week and a day: empty weekend days left out", {op(0, 10, 0.01), op(2, 10, -0.005)}, A + 8 * DIA_NS,
       {{"sharpe", 2.7}, {"sortino", 5.91}}},
      {"weekend day with a result stays", {op(0, 10, 0.01), op(2, 10, -0.005), op(5, 10, 0.02)}, A + 8 * DIA_NS,
       {{"sharpe", 6.62}, {"sortino", 27.7}}},
      {"Friday with a result, empty weekend left out", {op(0, 10, 0.01), op(2, 10, -0.005), op(4, 10, 0.02)},
       A + 8 * DIA_NS, {{"sharpe", 7.17}, {"sortino", 29.61}}},
      {"seven buckets keep their empty weekend", {op(0, 10, 0.01), op(2, 10, -0.005)}, A + 6 * DIA_NS,
       {{"sharpe", 2.7}, {"sortino", 5.91}}},
      {"six buckets keep their empty Saturday", {op(0, 10, 0.01), op(2, 10, -0.005)}, A + 5 * DIA_NS,
       {{"sharpe", 2.92}, {"sortino", 6.38}}},
      {"all exits at one instant", {op(1, 0, 0.01), op(1, 0, -0.02), op(1, 0, 0.03)}, A + 5 * DIA_NS,
       {{"estabilidad", nullptr}, {"perdidas_seguidas", 1}}},
      {"all results zero", {op(1, 0, 0.0), op(2, 0, 0.0), op(3, 0, 0.0)}, A + 5 * DIA_NS,
       {{"estabilidad", nullptr},
        {"sqn", nullptr},
        {"sharpe", nullptr},
        {"sortino", nullptr},
        {"ratio_gp", nullptr},
        {"aciertos", 0.0},
        {"perdidas_seguidas", 3}}},
      {"winners and zero results only", {op(1, 0, 0.02), op(2, 0, 0.0), op(3, 0, 0.01)}, A + 5 * DIA_NS,
       {{"ratio_gp", nullptr}, {"aciertos", 66.7}, {"perdidas_seguidas", 1}}},
      {"gain over loss", {op(1, 0, 0.03), op(2, 0, -0.01), op(3, 0, 0.01), op(4, 0, -0.03)}, A + 5 * DIA_NS,
       {{"ratio_gp", 1.0}, {"aciertos", 50.0}}},
      {"overlapping trades", {op_span(A - DIA_NS, A + 3 * DIA_NS, 0.01), op_span(A, A + 2 * DIA_NS, 0.01)},
       A + 2 * DIA_NS, {{"exposicion", 200.0}}},
      {"first loss opens the span at the start, open until the end",
       {op(3, 0, -0.1), op(5, 0, 0.01)}, A + 10 * DIA_NS, {{"bajo_agua_dias", 10}}},
      {"recovery closes the span", {op(2, 0, -0.1), op(4, 12, 0.2), op(6, 0, 0.01)}, A + 10 * DIA_NS,
       {{"bajo_agua_dias", 4}}},
      {"span opens at the previous exit", {op(2, 0, 0.1), op(3, 0, -0.1), op(7, 0, 0.2)}, A + 10 * DIA_NS,
       {{"bajo_agua_dias", 5}}},
      {"sqn counts at most 100 trades", cien, A + 30 * DIA_NS, {{"sqn", 3.33}}},
      {"sqn below 100 trades", cincuenta, A + 30 * DIA_NS, {{"sqn", 2.36}}},
  };
  for (const Caso& c : casos) {
    const Json m = generador::estadisticas(c.o, A, c.b);
    for (const auto& [k, v] : c.esperado.items()) EXPECT_EQ(texto(m[k]), texto(v)) << c.nombre << ": " << k;
  }
}

TEST(Estadisticas, ReturnOverDrawdownFloorsTheDivisorAtOne) {
  // A drawdown of 0.5 % or none divides by 1; one of 20 % by 20.
  for (double perdida : {-0.005, 0.0}) {
    const Json m = generador::estadisticas(std::vector{op(1, 0, 0.3), op(2, 0, perdida)}, A, A + 365 * DIA_NS);
    EXPECT_EQ(m["ret_dd"], comun::py_round(m["anual"].get<double>(), 2)) << perdida;
  }
  const Json m = generador::estadisticas(std::vector{op(1, 0, 0.5), op(2, 0, -0.2), op(3, 0, 0.1)}, A,
                                         A + 365 * DIA_NS);
  ASSERT_EQ(m["caida"], -20.0);
  EXPECT_EQ(m["ret_dd"], comun::py_round(m["anual"].get<double>() / 20, 2));
}

TEST(Estadisticas, RuinousTradeCountsAsMinus99Everywhere) {
  const auto a = generador::estadisticas(std::vector{op(1, 0, 0.1), op(2, 0, -1.5), op(3, 0, 0.2)}, A,
                                         A + 30 * DIA_NS);
  const auto b = generador::estadisticas(std::vector{op(1, 0, 0.1), op(2, 0, -0.99), op(3, 0, 0.2)}, A,
                                         A + 30 * DIA_NS);
  EXPECT_EQ(texto(a), texto(b));
  EXPECT_EQ(a["caida"], -99.0);
}

TEST(Estadisticas, ExitsOutsideTheStretchFallInTheEndBuckets) {
  const std::int64_t b = A + 10 * DIA_NS;
  auto con = [&](std::int64_t primera, std::int64_t ultima) {
    return generador::estadisticas(
        std::vector{op_span(A - 3 * DIA_NS, primera, 0.02), op(3, 0, -0.01), op_span(A, ultima, 0.01)}, A, b);
  };
  const Json fuera = con(A - DIA_NS, b + 2 * DIA_NS), dentro = con(A + H, b - H);
  for (const char* k : {"sharpe", "sortino"}) EXPECT_EQ(fuera[k], dentro[k]) << k;
}

TEST(Estadisticas, RMultiplesOnlyWithOnePerTrade) {
  const std::vector<Operacion> o{op(1, 0, 0.02), op(2, 0, -0.01), op(3, 0, 0.015)};
  const std::vector<double> bien{2.0, -1.0, 1.5}, corto{2.0, -1.0};
  const Json sin = generador::estadisticas(o, A, A + 5 * DIA_NS);
  const Json con = generador::estadisticas(o, A, A + 5 * DIA_NS, bien);
  const Json mal = generador::estadisticas(o, A, A + 5 * DIA_NS, corto);
  EXPECT_EQ(texto(mal), texto(sin));
  EXPECT_EQ(con["r_esperado"], 0.833);
  EXPECT_EQ(con["sqn_r"], 1.1);
  Json otra = con;
  otra["sqn_r"] = nullptr;
  otra["r_esperado"] = nullptr;
  EXPECT_EQ(texto(otra), texto(sin));
}

TEST(Estadisticas, StretchEndingBeforeItStartsIsAnError) {
  EXPECT_THROW(generador::estadisticas({}, A, A - 1), comun::ErrorPy);
}

// ---------------------------------------------------------------------------

TEST(Curva, SmallLists) {
  EXPECT_EQ(texto(generador::curva({})), "[]");
  const Operacion una{0, 1709658000'000'000'000, 0.05, {"etf", "A"}, 1, 0, 0.05};  // 2024-03-05 17:00 UTC
  EXPECT_EQ(texto(generador::curva(std::vector{una})), R"([["2024-03-05", 5.0]])");
  // UTC dates, before 1970 too; one point per trade; -1 wipes the account for good.
  const std::vector<Operacion> o{
      op_span(0, A + 23 * H + H / 2, 0.1),  // 23:30 UTC
      op_span(0, A + 23 * H + H / 2, -1.0),
      op_span(0, -H, 0.5),  // 1969-12-31 23:00 UTC
  };
  EXPECT_EQ(texto(generador::curva(o)),
            R"([["2024-01-01", 10.0], ["2024-01-01", -100.0], ["1969-12-31", -100.0]])");
  EXPECT_EQ(texto(generador::curva(o, 1)), R"([["2024-01-01", 10.0]])");
  EXPECT_EQ(texto(generador::curva(o, 0)), "[]");
  EXPECT_THROW(generador::curva(o, -1), comun::ErrorPy);
}

// Trade i exits on day i after A, so a point's date tells its position.
std::vector<std::int64_t> posiciones(std::size_t L, std::int64_t n = 160) {
  using namespace std::chrono;
  std::vector<Operacion> o;
  for (std::size_t i = 0; i < L; ++i) o.push_back(op(static_cast<double>(i), 0, 0.0));
  std::vector<std::int64_t> r;
  for (const Json& p : generador::curva(o, n)) {
    const std::string f = p[0].get<std::string>();
    const year_month_day d{year{std::stoi(f.substr(0, 4))}, month{static_cast<unsigned>(std::stoi(f.substr(5, 2)))},
                           day{static_cast<unsigned>(std::stoi(f.substr(8, 2)))}};
    r.push_back((sys_days{d} - sys_days{year{2024} / January / 1}).count());
  }
  return r;
}

TEST(Curva, Sampling) {
  const auto todos = posiciones(160);
  ASSERT_EQ(todos.size(), 160u);
  for (std::int64_t i = 0; i < 160; ++i) EXPECT_EQ(todos[static_cast<std::size_t>(i)], i);

  const auto mil = posiciones(1000);
  ASSERT_EQ(mil.size(), 160u);
  const double paso = 999.0 / 159.0;
  for (std::size_t j = 0; j + 1 < 160; ++j)
    EXPECT_EQ(mil[j], static_cast<std::int64_t>(static_cast<double>(j) * paso)) << j;
  EXPECT_EQ(mil.front(), 0);
  EXPECT_EQ(mil[1], 6);
  EXPECT_EQ(mil.back(), 999);

  // The step is a floating point number: 53 * (681 / 159) is just below 227.
  const auto p = posiciones(682);
  EXPECT_EQ(p[53], 226);
  EXPECT_EQ(p.back(), 681);
}

TEST(Curva, CompoundsTheResultsAsTheyAre) {
  const std::vector<Operacion> o{op(0, 0, 0.1), op(1, 0, 0.1), op(2, 0, -0.5)};
  EXPECT_EQ(texto(generador::curva(o)),
            R"([["2024-01-01", 10.0], ["2024-01-02", 21.0], ["2024-01-03", -39.5]])");
}

// ---------------------------------------------------------------------------

TEST(MedirTramo, BacktestsAndMeasuresTheStretch) {
using pruebas::ENERO_2024;
using pruebas::HORA;
using pruebas::onda;
  const motor::Clave k{"etf", "A"};
  motor::Lab lab({{k, onda(3000)}}, nullptr);
  const Json c = Json::parse(R"({"clase": "etf", "sim": "A", "tf": "1h", "lado": 0, "fam": "rsi", "p": [14, 30],
    "salida": "fija", "stop": 2, "tp": 2, "barras": 24, "filtro": false})");
  const std::int64_t a = ENERO_2024 + 500 * HORA, b = ENERO_2024 + 2500 * HORA;
  auto [m, ops] = generador::medir_tramo(lab, c, {k}, a, b);
  const auto esperadas = lab.correr(c, {k}, a, b);
  ASSERT_GT(esperadas.size(), 2u);
  EXPECT_EQ(ops, esperadas);
  EXPECT_EQ(texto(m), texto(generador::estadisticas(esperadas, a, b)));
}

}  // namespace
