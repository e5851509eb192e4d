// The report's lines, the verdict and the stored block, on results made here.
#include "robustez/informe.hpp"

#include <gtest/gtest.h>

#include <sstream>

namespace {

using comun::Json;

template <class F>
std::string texto(F&& escribir) {
  std::ostringstream o;
  escribir(o);
  return o.str();
}

TEST(Veredicto, PorModo) {
  struct Caso {
    std::vector<Json> marcas;
    bool rapido;
    const char* texto;
    int aprobadas;
  };
  const Json t = true, f = false, nada;
  for (const Caso& c : std::vector<Caso>{{{t, t, t, t, t}, false, "ROBUSTA", 5},
                                         {{t, t, f, t, t}, false, "DUDOSA", 4},
                                         {{t, t, t, t, nada}, false, "DUDOSA", 4},
                                         {{f, t, f, t, t}, false, "FRÁGIL", 3},
                                         {{t, t, t, t}, true, "ORIENTATIVA", 4},
                                         {{t, nada, t, t}, true, "DUDOSA", 3},
                                         {{t, f, f, t}, true, "FRÁGIL", 2}}) {
    const robustez::Veredicto v = robustez::veredicto(c.marcas, c.rapido);
    EXPECT_EQ(v.texto, c.texto);
    EXPECT_EQ(v.aprobadas, c.aprobadas);
    EXPECT_EQ(v.total, static_cast<int>(c.marcas.size()));
  }
}

TEST(Informe, PorcentajesEnterosALaParYSegundos) {
  EXPECT_EQ(robustez::por_ciento_entero(0.625), 62);
  EXPECT_EQ(robustez::por_ciento_entero(0.635), 64);
  EXPECT_EQ(robustez::por_ciento_entero(0.825), 82);
  EXPECT_EQ(robustez::por_ciento_entero(1.0), 100);

  const Json wf = {{"ok", true}, {"fuera", {{"ops", 40}, {"anual", 12.5}}}, {"wfe", 0.73}, {"tramos_ganadores", 0.625}};
  EXPECT_EQ(texto([&](auto& o) { robustez::linea_wf(o, wf); }),
            "  ✔ fuera 12.5 %/año · eficiencia WFE 0.73 (≥ 0,5) · tramos ganadores 62 % (≥ 60 %)\n");
  const Json spp = {{"ok", false},    {"variantes", 40}, {"ganadoras", 0.625},
                    {"mediana", 3.0}, {"p5", -1.25},     {"original", -100}};
  EXPECT_EQ(texto([&](auto& o) { robustez::linea_spp(o, spp); }),
            "  ✘ 40 variantes · ganan 62 % (≥ 80 %, mediana ≥ ½ original, peor 5 % > 0) · mediana 3.0 %/año · "
            "peor 5 % -1.25 %/año · original -100\n");
  const Json mp = {{"ok", false}, {"repeticiones", 8}, {"ganadoras", 0.625}, {"mediana", 1e-05}, {"p5", -0.5}};
  EXPECT_EQ(texto([&](auto& o) { robustez::linea_mc_precios(o, mp); }),
            "  ✘ 8 repeticiones · ganan 62 % (≥ 80 %) · mediana 1e-05 %/año · peor 5 % -0.5 %/año\n");
  const robustez::Veredicto v{"DUDOSA", 4, 5};
  EXPECT_EQ(texto([&](auto& o) { robustez::linea_veredicto(o, v, 90.5); }),
            "\nVEREDICTO: DUDOSA (4 de 5 pruebas) · 90 s\n");
  EXPECT_EQ(texto([&](auto& o) { robustez::linea_veredicto(o, v, 91.5); }),
            "\nVEREDICTO: DUDOSA (4 de 5 pruebas) · 92 s\n");
}

TEST(Informe, TramosSinMedidasYMatriz) {
  const Json fila = {
      {"tramo", 2}, {"dentro", nullptr}, {"fuera", Json::object()}, {"desde", "2023-03-01"}, {"hasta", "2023-05-01"}};
  EXPECT_EQ(texto([&](auto& o) { robustez::linea_tramo(o, fila); }),
            "    tramo 2: dentro None %/año → fuera (2023-03-01→2023-05-01) None %/año, None ops\n");
  const Json llena = {{"tramo", 1},
                      {"dentro", {{"ops", 30}, {"anual", 8.0}}},
                      {"fuera", {{"ops", 7}, {"anual", -100}}},
                      {"desde", "2023-01-01"},
                      {"hasta", "2023-03-01"}};
  EXPECT_EQ(texto([&](auto& o) { robustez::linea_tramo(o, llena); }),
            "    tramo 1: dentro 8.0 %/año → fuera (2023-01-01→2023-03-01) -100 %/año, 7 ops\n");
  const Json wf = {{"ok", false}, {"fuera", nullptr}, {"wfe", 0.0}, {"tramos_ganadores", 0.0}};
  EXPECT_EQ(texto([&](auto& o) { robustez::linea_wf(o, wf); }),
            "  ✘ fuera None %/año · eficiencia WFE 0.0 (≥ 0,5) · tramos ganadores 0 % (≥ 60 %)\n");
  EXPECT_EQ(texto([&](auto& o) {
              robustez::linea_matriz(o, Json{{"ok", true}, {"aprobadas", 11}, {"total", 16}});
            }),
            "  ✔ 11 de 16 combinaciones aprobadas · bloque 3×3 aprobado: sí\n");
  EXPECT_EQ(texto([&](auto& o) {
              robustez::linea_matriz(o, Json{{"ok", false}, {"aprobadas", 2}, {"total", 16}});
            }),
            "  ✘ 2 de 16 combinaciones aprobadas · bloque 3×3 aprobado: no\n");
}

TEST(Informe, MontecarloDeOperaciones) {
  const Json pocas = {{"ok", false}, {"motivo", "pocas operaciones"}};
  EXPECT_EQ(texto([&](auto& o) { robustez::linea_mc_operaciones(o, pocas); }), "  ✘ pocas operaciones\n");
  const Json mc = {{"ok", true},
                   {"caida_real", -8.5},
                   {"caida_95", -15.25},
                   {"remuestreo_anual_p5", 3.1},
                   {"remuestreo_caida_95", -18.0},
                   {"anual_saltando_10pct_p5", 9.4},
                   {"anual_desliz_p5", 8.75},
                   {"repeticiones", 8000}};
  EXPECT_EQ(texto([&](auto& o) { robustez::linea_mc_operaciones(o, mc); }),
            "  ✔ caída real -8.5 % · caída 95 % de las veces mejor que -15.25 % · saltando 10 % de ops (peor 5 %) "
            "9.4 %/año · deslizamiento extra (peor 5 %) 8.75 %/año · remuestreo (peor 5 %) 3.1 %/año, caída -18.0 %\n");
}

TEST(Informe, BloqueGuardado) {
  Json r = {{"optimizador", Json::object()},
            {"walk_forward", {{"ok", true}, {"wfe", 0.81}}},
            {"matriz_wf", {{"ok", false}}},
            {"spp", {{"ok", true}}},
            {"mc_ops", {{"ok", false}, {"motivo", "pocas operaciones"}}},
            {"mc_precios", {{"ok", true}}},
            {"veredicto", "FRÁGIL"}};
  EXPECT_EQ(comun::dumps(robustez::bloque_pro(r, false, "17/12/2026 09:30")),
            R"({"veredicto": "FR\u00c1GIL", "hora": "17/12/2026 09:30", "wf": true, "wfe": 0.81, "matriz": false, )"
            R"("spp": true, "mc_ops": false, "mc_precios": true})");
  r.erase("matriz_wf");
  r["mc_ops"] = Json::object();  // a trade result without a mark
  const Json b = robustez::bloque_pro(r, true, "17/12/2026 09:30");
  EXPECT_TRUE(b["matriz"].is_null());
  EXPECT_TRUE(b["mc_ops"].is_null());
}

}  // namespace
