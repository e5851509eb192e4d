// One account in detail, NumPy's pieces as the detail uses them, and the
// state of a live challenge.
#include <gtest/gtest.h>

#include "fondeo/fondeo.hpp"
#include "fondeo/interno.hpp"
#include "fondeo/tests/tramo.hpp"

namespace {

using comun::Json;
using tramo_prueba::Tramo;
using tramo_prueba::tramo;
namespace interno = fondeo::interno;

std::vector<std::string> claves(const Json& x) {
  std::vector<std::string> r;
  for (const auto& [k, v] : x.items()) r.push_back(k);
  return r;
}

// A template of capital 10,000 and price 100 with the given rules.
Json cuenta(const char* reglas) {
  Json r = Json::parse(reglas);
  r["id"] = "mia";
  r["nombre"] = "Mía";
  r["capital"] = 10000;
  r["precio"] = 100;
  return r;
}

// The goldens were computed once with NumPy 1.24 (linspace, round, unique,
// histogram, median and percentile).
TEST(NumPy, PosicionesBordesHistogramaYPercentiles) {
  const auto posiciones = [](std::int64_t L, std::int64_t K) {
    std::vector<std::int64_t> r;
    for (double x : interno::linspace(0, static_cast<double>(L - 1), std::min(K, L)))
      r.push_back(static_cast<std::int64_t>(x));
    return r;
  };
  using V = std::vector<std::int64_t>;
  EXPECT_EQ(posiciones(30, 24), (V{0, 1, 2, 3, 5, 6, 7, 8, 10, 11, 12, 13, 15, 16, 17, 18, 20, 21, 22, 23, 25, 26, 27, 29}));
  EXPECT_EQ(posiciones(31, 23), (V{0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, 16, 17, 19, 20, 21, 23, 24, 25, 27, 28, 30}));
  EXPECT_EQ(posiciones(100, 24), (V{0, 4, 8, 12, 17, 21, 25, 30, 34, 38, 43, 47, 51, 55, 60, 64, 68, 73, 77, 81, 86,
                                    90, 94, 99}));
  EXPECT_EQ(posiciones(10, 24), (V{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
  EXPECT_EQ(posiciones(30, 1), (V{0}));
  EXPECT_EQ(posiciones(30, 0), (V{}));
  EXPECT_THROW(interno::linspace(0, 29, -1), comun::ErrorPy);

  const std::vector<std::pair<std::int64_t, V>> bordes{
      {0, {0, 1}},
      {1, {0, 1}},
      {5, {0, 1, 2, 3, 4, 5}},
      {13, {0, 1, 2, 3, 4, 5, 6, 8, 9, 10, 11, 12, 13}},
      {25, {0, 2, 4, 6, 8, 10, 12, 15, 17, 19, 21, 23, 25}},
      {259, {0, 22, 43, 65, 86, 108, 130, 151, 173, 194, 216, 237, 259}},
  };
  for (const auto& [tope, b] : bordes) EXPECT_EQ(interno::bordes_histograma(tope), b) << tope;

  const V x{3, 7, 7, 12, 1, 25, 18, 9, 9, 9, 4, 22, 25, 2};
  EXPECT_EQ(interno::histograma(x, interno::bordes_histograma(25)), (V{1, 2, 1, 2, 3, 0, 1, 0, 1, 0, 1, 2}));
  EXPECT_EQ(interno::histograma(V{5, 4, 0}, interno::bordes_histograma(5)), (V{1, 0, 0, 0, 2}));
  EXPECT_EQ(interno::histograma(V{1, 1, 1}, interno::bordes_histograma(1)), (V{3}));
  EXPECT_EQ(comun::dumps(interno::dias_para_aprobar(x)),
            R"({"mediana": 9, "p25": 4, "p75": 16, "minimo": 1, "maximo": 25})");
  EXPECT_EQ(comun::dumps(interno::dias_para_aprobar({5, 6, 8, 11})),
            R"({"mediana": 7, "p25": 5, "p75": 8, "minimo": 5, "maximo": 11})");
  EXPECT_EQ(comun::dumps(interno::dias_para_aprobar({})),
            R"({"mediana": null, "p25": null, "p75": null, "minimo": null, "maximo": null})");

  // The loop of n = 500 days for two phases is the series four times over.
  EXPECT_EQ(fondeo::en_bucle(std::vector<double>(500, 0.01), 2).size(), 2000u);
}

TEST(Detalle, FormasSinDatosYMultiplicadorUsado) {
  const Json r = cuenta(R"({"fases": [5], "perdida_diaria": 2, "perdida_max": 10})");
  EXPECT_FALSE(fondeo::detalle({}, tramo_prueba::habil(0), tramo_prueba::habil(40), r));
  const Tramo corto = tramo(std::vector<double>(19, 0.01));
  EXPECT_EQ(fondeo::detalle(corto.ops, corto.desde, corto.hasta, r), Json({{"sin_datos", true}}));

  // Thirteen days without trades, then a day of +25 %, then ±0.4 % days: the
  // first 14 starts pass at every size; at 6 the losing days break the daily
  // limit, so only 6 has 20 finished attempts (14 passes, 26 daily losses).
  std::vector<double> x(13, 0.0);
  x.push_back(0.25);
  for (int i = 0; i < 26; ++i) x.push_back(i % 2 ? -0.004 : 0.004);
  const Tramo t = tramo(x);
  const Json d = fondeo::detalle(t.ops, t.desde, t.hasta, r).value();
  EXPECT_EQ(claves(d), (std::vector<std::string>{"regla", "multiplicador", "mejor", "curva", "intentos", "aprueba",
                                                 "motivos", "dias", "histograma", "meses", "caminos", "objetivos",
                                                 "perdida_max", "coste", "desde", "hasta"}));
  EXPECT_EQ(d["regla"], r);
  EXPECT_EQ(d["curva"].size(), 1u);
  EXPECT_EQ(claves(d["curva"][0]), (std::vector<std::string>{"m", "aprueba", "diaria", "maxima", "tiempo",
                                                             "dias_mediana", "coste_por_aprobada"}));
  EXPECT_EQ(d["mejor"], 6.0);
  EXPECT_EQ(d["multiplicador"], 6.0);
  EXPECT_EQ(comun::dumps(d["motivos"]), R"({"aprueba": 35.0, "diaria": 65.0, "maxima": 0.0, "tiempo": 0.0})");
  EXPECT_EQ(d["coste"], 286);  // 100 / (14 / 40)
  EXPECT_EQ(comun::dumps(d["objetivos"]), "[5.0]");
  EXPECT_EQ(comun::dumps(d["perdida_max"]), "10");
  EXPECT_EQ(d["desde"], "2024-01-01");
  EXPECT_EQ(d["hasta"], "2024-02-23");
  for (const Json& m : {Json(), Json(1.25), Json("2")})
    EXPECT_EQ(fondeo::detalle(t.ops, t.desde, t.hasta, r, false, m).value()["multiplicador"], 6.0) << m;

  // A listed multiplier is used as asked, kept as given, even without figures:
  // 2 has only the 14 passes of the first days.
  const Json dos = fondeo::detalle(t.ops, t.desde, t.hasta, r, false, 2).value();
  EXPECT_EQ(comun::dumps(dos["multiplicador"]), "2");
  EXPECT_EQ(dos["intentos"], 14);
  EXPECT_EQ(dos["aprueba"], 100.0);
  EXPECT_EQ(dos["coste"], 100);
  // Days to pass: 14 down to 1 for starts 0 to 13.
  EXPECT_EQ(comun::dumps(dos["dias"]), R"({"mediana": 7, "p25": 4, "p75": 10, "minimo": 1, "maximo": 14})");
  EXPECT_EQ(dos["histograma"].size(), 12u);
  EXPECT_EQ(dos["caminos"].size(), 14u);
  EXPECT_EQ(comun::dumps(dos["meses"]), R"([{"mes": "2024-01", "intentos": 14, "aprueba": 100.0}])");

  // A target of 50 %: at 0.25 no attempt finishes; at 6 the first days pass
  // and the losing days fail.
  Json lejos = r;
  lejos["fases"] = {50};
  const Json nada = fondeo::detalle(t.ops, t.desde, t.hasta, lejos, false, 0.25).value();
  EXPECT_EQ(nada["mejor"], 6.0);
  EXPECT_EQ(comun::dumps(nada["multiplicador"]), "0.25");
  EXPECT_EQ(comun::dumps(Json::array({nada["intentos"], nada["aprueba"], nada["motivos"], nada["histograma"],
                                      nada["meses"], nada["caminos"], nada["coste"]})),
            "[0, null, {}, [], [], [], null]");
  EXPECT_EQ(comun::dumps(nada["dias"]), R"({"mediana": null, "p25": null, "p75": null, "minimo": null, "maximo": null})");

  // The exam's template check and a negative number of examples.
  Json sin_fases = r;
  sin_fases.erase("fases");
  try {
    fondeo::detalle(t.ops, t.desde, t.hasta, sin_fases);
    ADD_FAILURE();
  } catch (const std::exception& e) {
    EXPECT_EQ(comun::texto_error(e), "KeyError: 'fases'");
  }
  EXPECT_THROW(fondeo::detalle(t.ops, t.desde, t.hasta, r, false, Json(), -1), comun::ErrorPy);
}

TEST(Detalle, EjemplosFasesYMeses) {
  // +6, -4, +6 repeated: from the first +6 phase 1 passes and the -4 breaks
  // the daily limit of phase 2; from the -4 phase 1 fails; from the second
  // +6 both phases pass.
  const Json r = cuenta(R"({"fases": [5, 5], "perdida_diaria": 3, "perdida_max": 10})");
  std::vector<double> x;
  for (int i = 0; i < 10; ++i) x.insert(x.end(), {0.06, -0.04, 0.06});
  const Tramo t = tramo(x);
  const Json d = fondeo::detalle(t.ops, t.desde, t.hasta, r, false, 1.0, 100).value();
  ASSERT_EQ(d["intentos"], 29);  // the last start has no second phase to play
  ASSERT_EQ(d["caminos"].size(), 29u);
  const Json& c = d["caminos"];
  EXPECT_EQ(comun::dumps_utf8(c[0]), R"({"inicio": "2024-01-01", "resultado": "diaria", "dias": 2, )"
                                     R"("curva": [6.0, -4.0], "suelo": [-10.0, -10.0], "fases": [1]})");
  EXPECT_EQ(comun::dumps_utf8(c[1]), R"({"inicio": "2024-01-02", "resultado": "diaria", "dias": 1, )"
                                     R"("curva": [-4.0], "suelo": [-10.0], "fases": []})");
  EXPECT_EQ(comun::dumps_utf8(c[2]), R"({"inicio": "2024-01-03", "resultado": "aprueba", "dias": 2, )"
                                     R"("curva": [6.0, 6.0], "suelo": [-10.0, -10.0], "fases": [1]})");
  EXPECT_EQ(comun::dumps(d["motivos"]), R"({"aprueba": 31.0, "diaria": 69.0, "maxima": 0.0, "tiempo": 0.0})");
  // Thirty business days from 2024-01-01 reach into February.
  EXPECT_EQ(comun::dumps(d["meses"]), R"([{"mes": "2024-01", "intentos": 23, "aprueba": 30.4}, )"
                                      R"({"mes": "2024-02", "intentos": 6, "aprueba": 33.3}])");
  // 24 examples by default, spread from the first to the last attempt; one gives the first.
  const Json pocos = fondeo::detalle(t.ops, t.desde, t.hasta, r, false, 1.0).value();
  EXPECT_EQ(pocos["caminos"].size(), 24u);
  EXPECT_EQ(pocos["caminos"][23], c[28]);
  EXPECT_EQ(pocos["caminos"][4], c[4]);
  EXPECT_EQ(pocos["caminos"][5], c[6]);
  const Json uno = fondeo::detalle(t.ops, t.desde, t.hasta, r, false, 1.0, 1).value();
  EXPECT_EQ(uno["caminos"], Json::array({c[0]}));
  EXPECT_TRUE(fondeo::detalle(t.ops, t.desde, t.hasta, r, false, 1.0, 0).value()["caminos"].empty());
}

TEST(Detalle, SueloQueSigueAlCierreYBucle) {
  // +4, +3, -1 then nothing: a phase curve 4, 7, 6, ... from the first day.
  std::vector<double> x(20, 0.0);
  x[0] = 0.04;
  x[1] = 0.03;
  x[2] = -0.01;
  const Tramo t = tramo(x);
  const auto suelo = [&](const char* reglas) {
    const Json d = fondeo::detalle(t.ops, t.desde, t.hasta, cuenta(reglas), true, 1.0).value();
    const Json& c = d["caminos"][0];
    EXPECT_EQ(comun::dumps(Json(std::vector<Json>(c["curva"].begin(), c["curva"].begin() + 3))), "[4.0, 7.0, 6.0]");
    return comun::dumps(Json(std::vector<Json>(c["suelo"].begin(), c["suelo"].begin() + 3)));
  };
  EXPECT_EQ(suelo(R"({"fases": [50], "perdida_max": 5, "arrastre": "cierre"})"), "[-5.0, -1.0, 2.0]");
  EXPECT_EQ(suelo(R"({"fases": [50], "perdida_max": 5, "arrastre": "cierre", "bloqueo": 0})"), "[-5.0, -1.0, 0.0]");
  EXPECT_EQ(suelo(R"({"fases": [50], "perdida_max": 5, "arrastre": "no"})"), "[-5.0, -5.0, -5.0]");

  // As a loop every start is played, the last one running on into the first
  // days; the dates are those of the real series.
  const Json d = fondeo::detalle(t.ops, t.desde, t.hasta, cuenta(R"({"fases": [5], "perdida_max": 10})"), true, 1.0)
                     .value();
  EXPECT_EQ(d["intentos"], 20);
  const Json& ultimo = d["caminos"].back();
  EXPECT_EQ(ultimo["inicio"], "2024-01-26");
  EXPECT_EQ(ultimo["dias"], 3);
  EXPECT_EQ(comun::dumps(ultimo["curva"]), "[0.0, 4.0, 7.0]");
  EXPECT_EQ(d["desde"], "2024-01-01");
  EXPECT_EQ(d["hasta"], "2024-01-26");
}

// ---------------------------------------------------------------------------
// Live challenges.

TEST(Directo, EstadosDeUnReto) {
  const Json dos = cuenta(R"({"fases": [5, 4], "perdida_diaria": 5, "perdida_max": 10})");
  struct Caso {
    const char* que;
    std::vector<double> x;
    Json regla;
    double m;
    const char* estado;  // the state without the dates
  };
  const std::vector<Caso> casos{
      {"phase 1 passed on the last day", {0.01, 0.01, 0.04}, dos, 1.0,
       R"({"estado": "en_curso", "fase": 2, "fases": 2, "dias": 3, "dias_op": 3, "saldo": 0.0, "objetivo": 4, )"
       R"("suelo": -10.0, "curva": [1.0, 2.0, 6.0], "suelos": [-10.0, -10.0, -10.0], "cortes": [3], "ops": 3})"},
      {"both phases passed", {0.06, 0.0, 0.05, 0.01}, dos, 1.0,
       R"({"estado": "aprobado", "fase": 2, "fases": 2, "dias": 4, "dias_op": 3, "saldo": 0.0, "objetivo": 4, )"
       R"("suelo": -10.0, "curva": [6.0, 0.0, 5.0], "suelos": [-10.0, -10.0, -10.0], "cortes": [1], "ops": 3})"},
      {"a daily breach on the fifth day", {0.01, 0.01, 0.01, 0.01, -0.06, 0.01, 0.01}, dos, 1.0,
       R"({"estado": "suspendido_diaria", "fase": 1, "fases": 2, "dias": 7, "dias_op": 7, "saldo": -2.0, )"
       R"("objetivo": 5, "suelo": -10.0, "curva": [1.0, 2.0, 3.0, 4.0, -2.0], )"
       R"("suelos": [-10.0, -10.0, -10.0, -10.0, -10.0], "cortes": [], "ops": 7})"},
      {"a size of 2 doubles every result", {0.01, 0.005, -0.002}, dos, 2.0,
       R"({"estado": "en_curso", "fase": 1, "fases": 2, "dias": 3, "dias_op": 3, "saldo": 2.6, "objetivo": 5, )"
       R"("suelo": -10.0, "curva": [2.0, 3.0, 2.6], "suelos": [-10.0, -10.0, -10.0], "cortes": [], "ops": 3})"},
      {"a trailing floor", {0.01, 0.02, -0.01}, cuenta(R"({"fases": [50], "perdida_max": 5, "arrastre": "cierre"})"),
       1.0,
       R"({"estado": "en_curso", "fase": 1, "fases": 1, "dias": 3, "dias_op": 3, "saldo": 2.0, "objetivo": 50, )"
       R"("suelo": -2.0, "curva": [1.0, 3.0, 2.0], "suelos": [-4.0, -2.0, -2.0], "cortes": [], "ops": 3})"},
      {"a trailing floor stopped at the start",
       {0.01, 0.02, -0.01},
       cuenta(R"({"fases": [50], "perdida_max": 5, "arrastre": "cierre", "bloqueo": 0})"), 1.0,
       R"({"estado": "en_curso", "fase": 1, "fases": 1, "dias": 3, "dias_op": 3, "saldo": 2.0, "objetivo": 50, )"
       R"("suelo": -2.0, "curva": [1.0, 3.0, 2.0], "suelos": [-4.0, -2.0, -2.0], "cortes": [], "ops": 3})"},
      {"the lock reached", {0.06, 0.02}, cuenta(R"({"fases": [50], "perdida_max": 5, "arrastre": "cierre", "bloqueo": 0})"),
       1.0,
       R"({"estado": "en_curso", "fase": 1, "fases": 1, "dias": 2, "dias_op": 2, "saldo": 8.0, "objetivo": 50, )"
       R"("suelo": 0.0, "curva": [6.0, 8.0], "suelos": [0.0, 0.0], "cortes": [], "ops": 2})"},
  };
  for (const Caso& c : casos) {
    const Tramo t = tramo(c.x);
    Json e = fondeo::directo(t.ops, t.desde, t.hasta, c.regla, c.m);
    EXPECT_EQ(e["fechas"].size(), c.x.size()) << c.que;
    e.erase("fechas");
    EXPECT_EQ(comun::dumps(e), c.estado) << c.que;
  }
}

TEST(Directo, SinOperacionesYDiasContados) {
  const Json r = cuenta(R"({"fases": [8, 5], "perdida_max": 10})");
  EXPECT_EQ(comun::dumps(fondeo::directo({}, tramo_prueba::habil(0), tramo_prueba::habil(9), r)),
            R"({"estado": "en_curso", "fase": 1, "fases": 2, "dias": 0, "dias_op": 0, "saldo": 0.0, "objetivo": 8, )"
            R"("suelo": -10, "curva": [], "fechas": [], "ops": 0})");

  // A trade on Saturday 2024-01-06 adds its day; Friday has no trade.
  const std::vector<motor::Operacion> ops{tramo_prueba::operacion(tramo_prueba::habil(0), 0.01),
                                          tramo_prueba::operacion(tramo_prueba::habil(5) - 2 * tramo_prueba::DIA_NS, 0.02)};
  const Json e = fondeo::directo(ops, tramo_prueba::habil(0), tramo_prueba::habil(5), r);
  EXPECT_EQ(comun::dumps(e["fechas"]),
            R"(["2024-01-01", "2024-01-02", "2024-01-03", "2024-01-04", "2024-01-05", "2024-01-06", "2024-01-08"])");
  EXPECT_EQ(e["dias"], 7);
  EXPECT_EQ(e["dias_op"], 2);
  EXPECT_EQ(e["saldo"], 3.0);

  Json sin_fases = r;
  sin_fases.erase("fases");
  EXPECT_THROW(fondeo::directo(ops, tramo_prueba::habil(0), tramo_prueba::habil(5), sin_fases), comun::ErrorPy);
}

}  // namespace
