// Walk-forward windows, verdict and matrix, driven by recorded evaluations.
#include <gtest/gtest.h>

#include <map>
#include <sstream>

#include "robustez/tests/apoyo.hpp"
#include "robustez/walk_forward.hpp"

namespace {

using comun::Json;
using robustez::Ventana;

constexpr std::int64_t TA = 1600000000000000000;  // every bound below is exact in a double
constexpr std::int64_t H = 8000000000000000;

Json medidas(double anual, double pf = 2.0, std::int64_t ops = 50) {
  return {{"ops", ops}, {"anual", anual}, {"pf", pf}, {"caida", -5.0}};
}

TEST(VentanasWf, PorDefectoYAncladas) {
  const auto v = robustez::ventanas_wf(TA, TA + H, 5, 0.25, false);
  ASSERT_EQ(v.size(), 5u);
  for (std::int64_t k = 0; k < 5; ++k) {
    SCOPED_TRACE(k);
    EXPECT_EQ(v[k].ini, TA + k * H / 8);
    EXPECT_EQ(v[k].fin_d, TA + 3 * H / 8 + k * H / 8);
    EXPECT_EQ(v[k].fin_f, TA + H / 2 + k * H / 8);
    EXPECT_EQ(v[k].min_ops, 11);
  }
  EXPECT_EQ(v[4].fin_f, TA + H);

  const auto a = robustez::ventanas_wf(TA, TA + H, 5, 0.25, true);
  std::vector<std::int64_t> min_ops;
  for (std::size_t k = 0; k < 5; ++k) {
    EXPECT_EQ(a[k].ini, TA);
    EXPECT_EQ(a[k].fin_d, v[k].fin_d);
    EXPECT_EQ(a[k].fin_f, v[k].fin_f);
    min_ops.push_back(a[k].min_ops);
  }
  EXPECT_EQ(min_ops, (std::vector<std::int64_t>{11, 15, 18, 22, 26}));
}

TEST(VentanasWf, MinimoDeCincoOperaciones) {
  for (const Ventana& w : robustez::ventanas_wf(TA, TA + H, 10, 0.3, false)) EXPECT_EQ(w.min_ops, 5);
  for (const Ventana& w : robustez::ventanas_wf(TA, TA, 5, 0.25, false)) EXPECT_EQ(w.min_ops, 5);
  EXPECT_THROW(robustez::ventanas_wf(TA, TA + H, 0, 0.25, false), comun::ErrorPy);
}

TEST(ApruebaWf, UmbralesExactos) {
  const Json bueno = medidas(10.0, 1.2);
  EXPECT_TRUE(robustez::aprueba_wf(bueno, 0.5, 3.0 / 5));
  EXPECT_FALSE(robustez::aprueba_wf(medidas(0.0, 1.2), 0.5, 0.6));
  EXPECT_FALSE(robustez::aprueba_wf(medidas(10.0, 1.19), 0.5, 0.6));
  EXPECT_FALSE(robustez::aprueba_wf(bueno, 0.49, 0.6));
  EXPECT_FALSE(robustez::aprueba_wf(bueno, 0.5, 0.4));
  EXPECT_FALSE(robustez::aprueba_wf(Json(), 1.0, 1.0));
}

// Evaluations scripted by stretch: inner stretches get `dentro`, the outer
// stretch of step k gets `fuera[k]` (null: a failed evaluation) with one trade
// of 1 % when it has measures. Every stretch asked for is recorded.
struct Guion {
  std::vector<Ventana> vs;
  Json dentro;
  std::vector<Json> fuera;
  std::vector<std::pair<std::int64_t, std::int64_t>> pedidos;

  robustez::Ganchos ganchos() {
    robustez::Ganchos g;
    g.evaluar = [this](const Json&, std::int64_t a, std::int64_t z) {
      pedidos.emplace_back(a, z);
      for (std::size_t k = 0; k < vs.size(); ++k)
        if (a == vs[k].fin_d && z == vs[k].fin_f) {
          robustez::Evaluacion e{fuera[k], {}};
          if (!e.m.is_null()) e.ops.push_back({a, z, 0.01, {"forex", "EURUSD"}, 1, 0, 0.01});
          return e;
        }
      return robustez::Evaluacion{dentro, {}};
    };
    g.mutar = [](const Json&, std::optional<int>) { return std::optional<Json>(); };  // the start only
    return g;
  }
};

TEST(WalkForward, PideLosTramosDeLasVentanasYResume) {
  Guion s{robustez::ventanas_wf(TA, TA + H, 5, 0.25, false), medidas(20.0), {}, {}};
  s.fuera = {medidas(12.0), Json(), medidas(8.0), Json(), medidas(5.0)};
  const Json r = robustez::walk_forward(s.ganchos(), apoyo::genoma(), TA, TA + H);
  std::vector<std::pair<std::int64_t, std::int64_t>> esperados;
  for (const Ventana& w : s.vs) {
    esperados.emplace_back(w.ini, w.fin_d);
    esperados.emplace_back(w.fin_d, w.fin_f);
  }
  EXPECT_EQ(s.pedidos, esperados);
  std::vector<std::string> claves;
  for (auto it = r.begin(); it != r.end(); ++it) claves.push_back(it.key());
  EXPECT_EQ(claves, (std::vector<std::string>{"ok", "tramos", "fuera", "wfe", "tramos_ganadores", "dentro_medio"}));
  EXPECT_EQ(r["tramos_ganadores"], 0.6);  // two failed outer evaluations, three winners
  EXPECT_EQ(r["dentro_medio"], 20.0);
  const Json& fila = r["tramos"][1];
  EXPECT_EQ(comun::dumps(fila), R"({"tramo": 2, "dentro": {"ops": 50, "anual": 20.0, "pf": 2.0, "caida": -5.0}, )"
                                R"("fuera": null, "desde": "2020-10-29", "hasta": "2020-11-10"})");
  // Three trades of 1 % over 5 outer stretches of H/8: the engine's measures.
  EXPECT_EQ(r["fuera"], motor::medir(std::vector<double>{0.01, 0.01, 0.01}, 5 * (H / 8) / motor::ANO));
  EXPECT_EQ(r["wfe"], comun::py_round(r["fuera"]["anual"].get<double>() / 20.0, 2));
}

TEST(WalkForward, SinOperacionesFueraOConDentroNegativoNoAprueba) {
  Guion vacio{robustez::ventanas_wf(TA, TA, 5, 0.25, false), medidas(0.0, 0.0, 0), {}, {}};
  vacio.fuera.assign(5, Json());
  const Json r = robustez::walk_forward(vacio.ganchos(), apoyo::genoma(), TA, TA);
  EXPECT_TRUE(r["fuera"].is_null());
  EXPECT_EQ(r["ok"], false);
  EXPECT_EQ(r["wfe"], 0.0);

  Guion negativo{robustez::ventanas_wf(TA, TA + H, 5, 0.25, false), medidas(-4.0), {}, {}};
  negativo.fuera.assign(5, medidas(30.0));
  const Json n = robustez::walk_forward(negativo.ganchos(), apoyo::genoma(), TA, TA + H);
  EXPECT_EQ(n["dentro_medio"], -4.0);
  EXPECT_EQ(n["wfe"], 0.0);
  EXPECT_EQ(n["ok"], false);
}

// ---------------------------------------------------------------------------
// Matrix.

Json celda(bool ok, double wfe, Json anual) {
  return {{"ok", ok}, {"wfe", wfe}, {"fuera", anual.is_null() ? Json() : Json{{"anual", anual}}}};
}

// A matrix whose cell (t, f) passes when `pasa(t, f)`.
Json matriz(const std::function<bool(int, double)>& pasa, std::ostream& salida,
            const std::vector<int>& tramos = robustez::TRAMOS_MATRIZ) {
  return robustez::matriz_wf([&](int t, double f) { return celda(pasa(t, f), 0.7, 10.0); }, salida, tramos);
}

TEST(MatrizWf, ClavesEnOrdenYPartesTruncadas) {
  std::ostringstream o;
  const Json r = matriz([](int, double) { return true; }, o);
  std::vector<std::string> claves;
  for (auto it = r["detalle"].begin(); it != r["detalle"].end(); ++it) claves.push_back(it.key());
  EXPECT_EQ(claves, (std::vector<std::string>{"3×15%", "3×20%", "3×25%", "3×30%", "5×15%", "5×20%", "5×25%",
                                              "5×30%", "7×15%", "7×20%", "7×25%", "7×30%", "10×15%", "10×20%",
                                              "10×25%", "10×30%"}));
  EXPECT_EQ(r["total"], 16);
  EXPECT_EQ(robustez::clave_celda(5, 0.29), "5×28%");
  std::ostringstream p;
  robustez::matriz_wf([](int, double) { return celda(true, 0.5, 12.0); }, p, {5}, {0.29});
  EXPECT_EQ(p.str(), "    matriz WF 5 tramos × 28 % fuera: ✔ · WFE 0.5 · fuera 12.0 %/año\n");
}

TEST(MatrizWf, BloquesDeTresPorTres) {
  std::ostringstream o;
  // One failing cell among the four every block holds.
  Json r = matriz([](int t, double f) { return !(t == 5 && f == 0.2); }, o);
  EXPECT_EQ(r["ok"], false);
  EXPECT_EQ(r["aprobadas"], 15);
  // Rows 5, 7, 10 × shares 0.2, 0.25, 0.3.
  r = matriz([](int t, double f) { return t >= 5 && f >= 0.2; }, o);
  EXPECT_EQ(r["ok"], true);
  EXPECT_EQ(r["aprobadas"], 9);
  // Two step counts can hold no block.
  r = matriz([](int, double) { return true; }, o, {5, 7});
  EXPECT_EQ(r["ok"], false);
  EXPECT_EQ(r["aprobadas"], 8);
}

TEST(MatrizWf, LineasExactas) {
  std::ostringstream o;
  const Json r = robustez::matriz_wf(
      [](int t, double) { return t == 3 ? celda(true, 1.25, 7.5) : celda(false, 0.0, Json()); }, o, {3, 10},
      {0.15});
  EXPECT_EQ(o.str(),
            "    matriz WF 3 tramos × 15 % fuera: ✔ · WFE 1.25 · fuera 7.5 %/año\n"
            "    matriz WF 10 tramos × 15 % fuera: ✘ · WFE 0.0 · fuera None %/año\n");
  EXPECT_EQ(comun::dumps(r["detalle"]), R"({"3\u00d715%": [true, 1.25, 7.5], "10\u00d715%": [false, 0.0, null]})");
}

}  // namespace
