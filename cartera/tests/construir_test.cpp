// The greedy portfolio builder over series from a fake loader. The figures of
// the fixed three-strategy portfolio were computed once with pandas 1.5.
#include <gtest/gtest.h>

#include "cartera/cartera.hpp"
#include "cartera/interno.hpp"
#include "cartera/tests/apoyo.hpp"

namespace {

using apoyo::dia;
using cartera::Json;

std::string texto(const Json& j) { return comun::dumps_utf8(j); }

// G1, G2 and G3 with different spans; the common period is 2020-03-02 → 2021-03-31.
apoyo::Cargas cargas_fijas() {
  apoyo::Cargas c;
  c.series["G1"] = {apoyo::serie_lcg(1, dia(2020, 1, 1), dia(2021, 6, 30), 0.0004), "2021-01-04"};
  c.series["G2"] = {apoyo::serie_lcg(2, dia(2020, 3, 2), dia(2021, 9, 30), 0.0006), "2021-03-01"};
  c.series["G3"] = {apoyo::serie_lcg(3, dia(2019, 6, 3), dia(2021, 3, 31), 0.0003, 0.5), "2020-11-02"};
  return c;
}

Json peticion_fija() {
  return Json::parse(R"({"ids": ["G1", "G9", "G2", "G3"], "max_n": 3, "max_corr": 0.5, "objetivo": "sharpe",
                         "pesos": "volatilidad", "obligatorias": []})");
}

TEST(Construir, CarteraFijaComoPandas) {
  const auto cargas = cargas_fijas();
  const Json r = cartera::construir(peticion_fija(), cargas.cargador());
  std::vector<std::string> claves;
  for (auto& [k, v] : r.items()) claves.push_back(k);
  EXPECT_EQ(claves, (std::vector<std::string>{"ok", "hora", "desde", "hasta", "dias", "objetivo", "pesos_modo",
                                              "max_corr", "elegidas", "pesos", "cartera", "solas", "pasos",
                                              "corr_semanal", "corr_diaria", "curva", "curvas", "fechas", "errores",
                                              "cortes", "segundos", "texto"}));
  EXPECT_EQ(r["ok"], true);
  EXPECT_EQ(r["hora"].get<std::string>().size(), 16u);
  EXPECT_TRUE(r["segundos"].is_number_float());
  EXPECT_EQ(r["texto"],
            "3 estrategias · Sharpe de la cartera 3.26 frente a 2.53 de la mejor sola (G3) · caída -1.98 % · "
            "periodo común 2020-03-02 → 2021-03-31");
  Json parte = Json::object();
  for (const char* k : {"desde", "hasta", "dias", "objetivo", "pesos_modo", "max_corr", "elegidas", "pesos",
                        "cartera", "solas", "pasos", "corr_semanal", "corr_diaria", "errores", "cortes"})
    parte[k] = r[k];
  EXPECT_EQ(texto(parte),
            R"({"desde": "2020-03-02", "hasta": "2021-03-31", "dias": 283, "objetivo": "sharpe", "pesos_modo": "volatilidad", )"
            R"("max_corr": 0.5, "elegidas": ["G3", "G2", "G1"], "pesos": {"G3": 0.4985, "G2": 0.2553, "G1": 0.2462}, )"
            R"("cartera": {"anual": 13.98, "caida": -1.98, "sharpe": 3.26, "ret_dd": 7.04, "estabilidad": 0.912, "ulcer": 0.65, "volatilidad": 4.04}, )"
            R"("solas": {"G1": {"anual": 13.16, "caida": -7.63, "sharpe": 1.35, "ret_dd": 1.72, "estabilidad": 0.459, "ulcer": 3.3, "volatilidad": 9.46}, )"
            R"("G2": {"anual": 16.98, "caida": -4.68, "sharpe": 1.76, "ret_dd": 3.63, "estabilidad": 0.899, "ulcer": 1.74, "volatilidad": 9.13}, )"
            R"("G3": {"anual": 12.45, "caida": -2.28, "sharpe": 2.53, "ret_dd": 5.47, "estabilidad": 0.954, "ulcer": 0.77, "volatilidad": 4.67}}, )"
            R"("pasos": [{"entra": "G3", "anual": 12.45, "caida": -2.28, "sharpe": 2.53, "ret_dd": 5.47, "estabilidad": 0.954, "ulcer": 0.77, "volatilidad": 4.67}, )"
            R"({"entra": "G2", "anual": 14.11, "caida": -2.46, "sharpe": 3.14, "ret_dd": 5.74, "estabilidad": 0.948, "ulcer": 0.73, "volatilidad": 4.23}, )"
            R"({"entra": "G1", "anual": 13.98, "caida": -1.98, "sharpe": 3.26, "ret_dd": 7.04, "estabilidad": 0.912, "ulcer": 0.65, "volatilidad": 4.04}], )"
            R"("corr_semanal": {"G1": {"G1": 1.0, "G2": 0.116, "G3": 0.142}, "G2": {"G1": 0.116, "G2": 1.0, "G3": -0.1}, "G3": {"G1": 0.142, "G2": -0.1, "G3": 1.0}}, )"
            R"("corr_diaria": {"G1": {"G1": 1.0, "G2": 0.068, "G3": -0.006}, "G2": {"G1": 0.068, "G2": 1.0, "G3": -0.062}, "G3": {"G1": -0.006, "G2": -0.062, "G3": 1.0}}, )"
            R"("errores": {"G9": "SystemExit: No encuentro G9"}, "cortes": {"G1": "2021-01-04", "G2": "2021-03-01", "G3": "2020-11-02"}})");
  // The last step's measures are the portfolio's.
  Json ultimo = r["pasos"].back();
  ultimo.erase("entra");
  EXPECT_EQ(ultimo, r["cartera"]);
  // 283 rows: every row sampled; each curve compounded from the first row.
  ASSERT_EQ(r["curva"].size(), 283u);
  EXPECT_EQ(texto(r["curva"][0]) + texto(r["curva"][1]) + texto(r["curva"][282]), "-0.34-0.3815.83");
  EXPECT_EQ(texto(r["curvas"]["G3"][1]) + " " + texto(r["curvas"]["G2"][282]) + " " + texto(r["curvas"]["G1"][282]),
            "-0.65 19.26 14.9");
  EXPECT_EQ(r["fechas"].front(), "2020-03-02");
  EXPECT_EQ(r["fechas"].back(), "2021-03-31");
}

TEST(Construir, LimiteDeCorrelacionSemanal) {
  // G1 enters last; its largest weekly correlation with the chosen is 0.142 (with G3).
  const auto cargas = cargas_fijas();
  struct Caso {
    Json max_corr;
    std::size_t elegidas;
  };
  for (const auto& c : std::vector<Caso>{{0.142, 3}, {0.141, 2}, {"0.142", 3}, {-0.2, 1}}) {
    Json p = peticion_fija();
    p["max_corr"] = c.max_corr;
    const Json r = cartera::construir(p, cargas.cargador());
    EXPECT_EQ(r["elegidas"].size(), c.elegidas) << c.max_corr;
  }
}

TEST(Construir, ObjetivosYModos) {
  apoyo::Cargas c = cargas_fijas();
  c.series["G4"] = {apoyo::serie_lcg(4, dia(2017, 1, 2), dia(2018, 12, 31), 0.0005), "2018-06-01"};
  const std::string periodo = " % · periodo común 2020-03-02 → 2021-03-31";
  struct Caso {
    const char* objetivo;
    const char* pesos;
    std::string texto;
  };
  const std::vector<Caso> casos = {
      {"ret_dd", "iguales", "1 estrategia · Rentabilidad / caída de la cartera 5.47 frente a 5.47 de la mejor sola (G3) · caída -2.28"},
      {"ret_dd", "volatilidad", "3 estrategias · Rentabilidad / caída de la cartera 7.04 frente a 5.47 de la mejor sola (G3) · caída -1.98"},
      {"estabilidad", "volatilidad", "1 estrategia · Estabilidad de la curva de la cartera 0.954 frente a 0.954 de la mejor sola (G3) · caída -2.28"},
      {"anual", "iguales", "1 estrategia · Rentabilidad anual de la cartera 16.98 frente a 16.98 de la mejor sola (G2) · caída -4.68"},
  };
  for (const auto& caso : casos) {
    Json p = Json::parse(R"({"ids": ["G1", "G2", "G3", "G4"], "max_n": 3, "max_corr": 0.5})");
    p["objetivo"] = caso.objetivo;
    p["pesos"] = caso.pesos;
    EXPECT_EQ(cartera::construir(p, c.cargador())["texto"], caso.texto + periodo);
  }
}

TEST(Construir, Rechazos) {
  const auto cargas = cargas_fijas();
  const auto cargar = cargas.cargador();
  const char* primera = "Hacen falta al menos dos estrategias con datos.";
  EXPECT_EQ(texto(cartera::construir(Json::object(), cargar)),
            std::string(R"({"ok": false, "texto": ")") + primera + R"(", "errores": {}})");
  EXPECT_EQ(texto(cartera::construir(Json::parse(R"({"ids": []})"), cargar)),
            std::string(R"({"ok": false, "texto": ")") + primera + R"(", "errores": {}})");
  EXPECT_EQ(texto(cartera::construir(Json::parse(R"({"ids": ["G7", "G1", "G8", "G1"]})"), cargar)),
            std::string(R"({"ok": false, "texto": ")") + primera +
                R"(", "errores": {"G7": "SystemExit: No encuentro G7", "G8": "SystemExit: No encuentro G8"}})");
  // Two strategies sharing 100 days: no overlap rule (it needs more than two).
  apoyo::Cargas c;
  c.series["G1"] = {apoyo::serie_plana(dia(2020, 1, 1), 300, 0.001), "2020-06-01"};
  c.series["G2"] = {apoyo::serie_plana(dia(2020, 1, 1) + 199, 300, 0.001), "2020-12-01"};
  EXPECT_EQ(texto(cartera::construir(Json::parse(R"({"ids": ["G2", "G1"]})"), c.cargador())),
            R"({"ok": false, "errores": {}, "texto": "Estas estrategias no tienen al menos 120 días de histórico en )"
            R"(común (sin contar la reserva), así que no se pueden combinar: G2 2020-07-18 → 2021-05-13 · )"
            R"(G1 2020-01-01 → 2020-10-26. Elige estrategias con históricos que coincidan en el tiempo."})");
}

TEST(Construir, ReglaDeSolape) {
  apoyo::Cargas c = cargas_fijas();
  c.series["G4"] = {apoyo::serie_lcg(4, dia(2017, 1, 2), dia(2018, 12, 31), 0.0005), "2018-06-01"};
  const Json r = cartera::construir(Json::parse(R"({"ids": ["G4", "G1", "G2", "G3"]})"), c.cargador());
  EXPECT_EQ(r["ok"], true);
  EXPECT_EQ(texto(r["errores"]), R"({"G4": "su histórico (2017-01-02 → 2018-12-31) apenas coincide con el de las demás"})");
  EXPECT_EQ(r["cortes"]["G4"], "2018-06-01");
  EXPECT_FALSE(r["solas"].contains("G4"));
  EXPECT_EQ(r["desde"], "2020-03-02");
}

TEST(Construir, CientoVeinteDiasEnComun) {
  for (int dias : {120, 119}) {
    apoyo::Cargas c;
    c.series["G1"] = {apoyo::serie_plana(dia(2020, 1, 1), 401, 0.001), "2020-06-01"};
    c.series["G2"] = {apoyo::serie_plana(dia(2020, 1, 1) + 400 - dias, 300, 0.002), "2021-06-01"};
    const Json r = cartera::construir(Json::parse(R"({"ids": ["G1", "G2"]})"), c.cargador());
    EXPECT_EQ(r["ok"], dias == 120) << dias;
  }
}

TEST(Construir, LeerPeticion) {
  using cartera::interno::leer_peticion;
  struct Caso {
    const char* peticion;
    std::int64_t max_n;
    double max_corr;
    const char* objetivo;
    const char* modo;
  };
  const std::vector<Caso> casos = {
      {R"({})", 4, 0.5, "sharpe", "iguales"},
      {R"({"max_n": 0, "max_corr": null, "objetivo": "caida", "pesos": ""})", 4, 0.5, "sharpe", "iguales"},
      {R"({"max_n": 1, "max_corr": 0, "objetivo": "ret_dd", "pesos": "volatilidad"})", 2, 0.0, "ret_dd", "volatilidad"},
      {R"({"max_n": 3.7, "max_corr": -0.2, "objetivo": "estabilidad", "pesos": "otra"})", 3, -0.2, "estabilidad", "otra"},
      {R"({"max_n": 50, "max_corr": 1, "objetivo": "anual", "pesos": null})", 10, 1.0, "anual", "iguales"},
      {R"({"max_n": 1e300})", 10, 0.5, "sharpe", "iguales"},
      {R"({"max_n": -1e300})", 2, 0.5, "sharpe", "iguales"},
      {R"({"max_n": "5", "objetivo": ["sharpe"]})", 5, 0.5, "sharpe", "iguales"},
  };
  for (const auto& c : casos) {
    const auto p = leer_peticion(Json::parse(c.peticion));
    EXPECT_EQ(p.max_n, c.max_n) << c.peticion;
    EXPECT_EQ(p.max_corr, c.max_corr) << c.peticion;
    EXPECT_EQ(p.objetivo, c.objetivo) << c.peticion;
    EXPECT_EQ(p.modo, c.modo) << c.peticion;
  }
  const auto p = leer_peticion(Json::parse(R"({"ids": ["G2", "G1", "G2"], "obligatorias": ["G1", "G1", "G3"]})"));
  EXPECT_EQ(p.ids, (std::vector<std::string>{"G2", "G1"}));
  EXPECT_EQ(p.obligatorias, (std::vector<std::string>{"G1", "G3"}));
  // Fields that cannot be read end the build with an error for the task.
  const auto cargas = cargas_fijas();
  for (const char* mala : {R"({"ids": ["G1", "G2"], "max_n": "abc"})", R"({"ids": ["G1", "G2"], "max_corr": [1]})",
                           R"({"ids": "G1"})", R"([1, 2])"}) {
    try {
      cartera::construir(Json::parse(mala), cargas.cargador());
      ADD_FAILURE() << mala;
    } catch (const comun::ErrorPy& e) {
      EXPECT_FALSE(comun::texto_error(e).empty());
    }
  }
  try {
    cartera::construir(Json::parse(R"({"ids": ["G1", "G2"], "max_n": "abc"})"), cargas.cargador());
  } catch (const comun::ErrorPy& e) {
    EXPECT_EQ(comun::texto_error(e), "ValueError: invalid literal for int() with base 10: 'abc'");
  }
}

TEST(Construir, ConjuntoInicialYEmpates) {
  apoyo::Cargas c = cargas_fijas();
  c.series["G5"] = c.series["G2"];
  c.series["G4"] = c.series["G2"];
  c.series["G6"] = c.series["G3"];
  auto elegidas = [&](const char* p) {
    const Json r = cartera::construir(Json::parse(p), c.cargador());
    return texto(r["elegidas"]) + " " + texto(r["pasos"][0]["entra"]) + " " + std::to_string(r["pasos"].size());
  };
  // Two candidates with the same value: the earlier in the request enters (the
  // twin is then refused by its correlation of 1).
  EXPECT_EQ(elegidas(R"({"ids": ["G3", "G5", "G4"], "pesos": "volatilidad"})"), R"(["G3", "G5"] "G3" 2)");
  // A copy adds nothing to the value (no gain over 1e-9), so it never enters.
  EXPECT_EQ(elegidas(R"({"ids": ["G3", "G6"], "max_corr": 1.0})"), R"(["G3"] "G3" 1)");
  // Mandatory ids beyond max_n all stay, with no addition; repeats and ids that
  // failed to load are left out, the load error kept.
  const Json r = cartera::construir(
      Json::parse(R"({"ids": ["G1", "G2", "G3", "G8"], "max_n": 2, "obligatorias": ["G2", "G8", "G1", "G2", "G3"]})"),
      c.cargador());
  EXPECT_EQ(texto(r["elegidas"]), R"(["G2", "G1", "G3"])");
  EXPECT_EQ(r["pasos"].size(), 1u);
  EXPECT_EQ(r["pasos"][0]["entra"], "G2, G1, G3");
  EXPECT_EQ(texto(r["errores"]), R"({"G8": "SystemExit: No encuentro G8"})");
  EXPECT_EQ(r["pesos"].size(), 3u);
}

TEST(Construir, SinValorDeObjetivo) {
  // Flat series: no Sharpe anywhere, so every value is -1e9 and nothing enters.
  apoyo::Cargas c;
  c.series["G2"] = {apoyo::serie_plana(dia(2022, 1, 3), 200, 0.0), "2022-05-02"};
  c.series["G1"] = {apoyo::serie_plana(dia(2022, 1, 3), 200, 0.0), "2022-05-02"};
  const Json r = cartera::construir(Json::parse(R"({"ids": ["G2", "G1"]})"), c.cargador());
  EXPECT_EQ(texto(r["elegidas"]), R"(["G2"])");
  EXPECT_EQ(r["pasos"].size(), 1u);
  EXPECT_EQ(r["texto"],
            "1 estrategia · Sharpe de la cartera None frente a None de la mejor sola (G2) · caída 0.0 % · "
            "periodo común 2022-01-03 → 2022-07-21");
  // A strategy that never varies correlates 0.0 with everything, itself included.
  EXPECT_EQ(texto(r["corr_semanal"]), R"({"G2": {"G2": 0.0, "G1": 0.0}, "G1": {"G2": 0.0, "G1": 0.0}})");
}

TEST(Construir, MuestreoDeLasCurvas) {
  struct Caso {
    int filas;
    std::size_t puntos;
  };
  for (const auto& caso : std::vector<Caso>{{399, 399}, {400, 200}, {401, 201}}) {
    apoyo::Cargas c;
    c.series["G1"] = {apoyo::serie_plana(dia(2021, 1, 1), caso.filas, 0.001), "2021-03-01"};
    c.series["G2"] = {apoyo::serie_plana(dia(2021, 1, 1), caso.filas, 0.002), "2021-03-01"};
    const Json r = cartera::construir(Json::parse(R"({"ids": ["G1", "G2"], "objetivo": "anual"})"), c.cargador());
    EXPECT_EQ(r["dias"], caso.filas);
    EXPECT_EQ(r["curva"].size(), caso.puntos) << caso.filas;
    EXPECT_EQ(r["fechas"].size(), caso.puntos) << caso.filas;
    EXPECT_EQ(r["curvas"]["G2"].size(), caso.puntos) << caso.filas;
    const std::int32_t ultima = dia(2021, 1, 1) + static_cast<std::int32_t>((caso.puntos - 1) * (caso.filas >= 400 ? 2 : 1));
    EXPECT_EQ(r["fechas"].back(), cartera::texto_fecha(ultima));
  }
}

TEST(Construir, SerieVaciaEsErrorDeEsaEstrategia) {
  apoyo::Cargas c = cargas_fijas();
  c.series["G5"] = {cartera::SerieDiaria{}, "2021-01-01"};
  const Json r = cartera::construir(Json::parse(R"({"ids": ["G5", "G1", "G3"]})"), c.cargador());
  EXPECT_EQ(r["ok"], true);
  EXPECT_EQ(texto(r["errores"]), R"({"G5": "ValueError: la serie diaria está vacía o incompleta"})");
}

}  // namespace
