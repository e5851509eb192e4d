// The lab's strategy map and the leverage caps.
#include <gtest/gtest.h>

#include <limits>

#include "generador/evaluacion/estrategia.hpp"
#include "generador/evaluacion/dias_ny.hpp"
#include "generador/evaluacion/ejecucion.hpp"
#include "generador/evaluacion/labgen.hpp"

using generador::Json;

namespace {

const Json CFG = Json::parse(R"({"clase": "forex", "sim": "EURUSD", "tf": "1h", "lado": -1})");
// The parameters [14, 30] are deliberately not empty, so the tests can tell the genome's own "p"
// from the "p" that dic writes at the top level of the map.
const Json GEN = Json::parse(R"({"fam": "rsi", "p": [14, 30], "filtros": [], "salida": "fija", "stop": 2.0,
                                 "tp": 1.5, "barras": 40, "entrada": null})");

// Returns keys in iteration order. The expected list is not alphabetical, so the comparison also
// needs Json to keep insertion order.
std::vector<std::string> claves(const Json& m) {
  std::vector<std::string> r;
  for (auto it = m.begin(); it != m.end(); ++it) r.push_back(it.key());
  return r;
}

TEST(Dic, ClavesEnOrdenYValoresPorDefecto) {
  const Json c = generador::dic(CFG, GEN);
  EXPECT_EQ(claves(c), (std::vector<std::string>{"clase", "sim", "tf", "lado", "fam", "p", "salida", "stop", "tp",
                                                 "barras", "filtro", "be", "sesion", "gen", "tamano", "riesgo"}));
  // The top-level "p" comes out as [] although the genome holds [14, 30]; the values travel only
  // in the copy under "gen". With no "riesgo_pct" in the configuration, "riesgo" is 0.01.
  EXPECT_EQ(comun::dumps(c),
            R"({"clase": "forex", "sim": "EURUSD", "tf": "1h", "lado": -1, "fam": "rsi", "p": [], "salida": "fija", )"
            R"("stop": 2.0, "tp": 1.5, "barras": 40, "filtro": 0, "be": 0, "sesion": false, "gen": )" +
                comun::dumps(GEN) + R"(, "tamano": "capital", "riesgo": 0.01})");
}

TEST(Dic, ValoresDelGenomaYDeLaConfiguracion) {
  Json g = GEN;
  g["be"] = 0;
  g["sesion"] = true;
  Json cfg = CFG;
  cfg["tamano"] = "riesgo";
  // A percentage goes in and a fraction comes out: the integer 2 becomes the float 2 / 100 = 0.02.
  cfg["riesgo_pct"] = 2;
  cfg["cartera"] = {"EURUSD", "GBPUSD"};
  const Json c = generador::dic(cfg, g);
  EXPECT_EQ(c["be"], 0);
  EXPECT_EQ(c["sesion"], true);
  EXPECT_EQ(c["tamano"], "riesgo");
  EXPECT_TRUE(c["riesgo"].is_number_float());
  EXPECT_DOUBLE_EQ(c["riesgo"].get<double>(), 0.02);
  EXPECT_EQ(c["cartera"], cfg["cartera"]);
  EXPECT_EQ(c["gen"], g);
  // A number given as text is converted too: "0.5" becomes 0.5 / 100 = 0.005.
  cfg["riesgo_pct"] = "0.5";
  EXPECT_DOUBLE_EQ(generador::dic(cfg, g)["riesgo"].get<double>(), 0.005);
  // An empty list, null and false all leave the key out of the map, rather than storing an empty
  // value.
  for (const Json& vacia : {Json::array(), Json(nullptr), Json(false)}) {
    cfg["cartera"] = vacia;
    EXPECT_FALSE(generador::dic(cfg, g).contains("cartera")) << vacia;
  }
}

TEST(Dic, Errores) {
  for (const char* k : {"clase", "sim", "tf", "lado"}) {
    // A fresh copy per key leaves one key missing at a time, so an error can't come from an
    // earlier removal.
    Json cfg = CFG;
    cfg.erase(k);
    EXPECT_THROW(generador::dic(cfg, GEN), comun::ErrorPy) << k;
  }
  for (const char* k : {"fam", "salida", "stop", "barras"}) {
    Json g = GEN;
    g.erase(k);
    EXPECT_THROW(generador::dic(CFG, g), comun::ErrorPy) << k;
  }
  // A genome without "tp" has no target: it reads as 0.
  Json sin_tp = GEN;
  sin_tp.erase("tp");
  EXPECT_EQ(generador::dic(CFG, sin_tp)["tp"], 0);
  // A risk share that is not a number, or not a finite number above 0.
  for (const Json& pct : {Json("abc"), Json(nullptr), Json(0), Json(-1.0),
                          Json(std::numeric_limits<double>::infinity()), Json(std::nan(""))}) {
    Json cfg = CFG;
    cfg["riesgo_pct"] = pct;
    // NaN makes every ordered comparison false, so a bare "<= 0" test would let it through;
    // infinity is above 0 and needs a finiteness check as well.
    EXPECT_THROW(generador::dic(cfg, GEN), comun::ErrorPy) << pct;
  }
}

TEST(EstrategiaTipo, LeerLoQueDicEscribeDaLosMismosBytes) {
  const Json riesgo = {{"tamano", "riesgo"}, {"riesgo_pct", 2}, {"cartera", {"EURUSD", "GBPUSD"}}};
  const Json salida = {{"be", 1.5}, {"sesion", true}};
  Json cfg = CFG, g = GEN;
  cfg.update(riesgo);
  g.update(salida);
  // Crosses both genomes with both configurations, so the optional keys are tried absent, on one
  // side only, and together.
  for (const Json& x : {GEN, g})
    for (const Json& c : {CFG, cfg}) {
      const std::string bytes = comun::dumps(generador::dic(c, x));
      // Comparing text rather than maps also catches a changed key order or a number that changes
      // type, such as 2 turning into 2.0.
      EXPECT_EQ(comun::dumps(generador::Estrategia::leer(comun::loads(bytes)).json()), bytes);
    }
  // Keys other code set on the map stay, after the known ones.
  Json c = generador::dic(cfg, g);
  c["retraso"] = 2;
  EXPECT_EQ(comun::dumps(generador::Estrategia::leer(c).json()), comun::dumps(c));
  // "gen" is required when reading back; it gets no default.
  c.erase("gen");
  EXPECT_THROW(generador::Estrategia::leer(c), comun::ErrorPy);
}

// Null reads like an empty map. Output order is fixed whatever the input order, other keys such as
// "id" are dropped, and "riesgo_pct" keeps its type: 2 stays an integer and "0.5" stays text.
TEST(TamanoTipo, DefectosYVueltaConSuTipo) {
  const std::pair<const char*, const char*> casos[] = {
      {"{}", R"({"tamano": "capital", "riesgo_pct": 1.0})"},
      {"null", R"({"tamano": "capital", "riesgo_pct": 1.0})"},
      {R"({"riesgo_pct": 2, "tamano": "riesgo", "id": "G1"})", R"({"tamano": "riesgo", "riesgo_pct": 2})"},
      {R"({"tamano": "capital", "riesgo_pct": "0.5"})", R"({"tamano": "capital", "riesgo_pct": "0.5"})"},
  };
  for (const auto& [d, json] : casos) EXPECT_EQ(comun::dumps(generador::Tamano::leer(comun::loads(d)).json()), json);
  generador::Tamano t;
  EXPECT_DOUBLE_EQ(t.fraccion_riesgo(), 0.01);
  t.riesgo_pct = "2.5";
  EXPECT_DOUBLE_EQ(t.fraccion_riesgo(), 0.025);
  // Assigning 0 raises nothing; the range is checked when the fraction is asked for. The message
  // shows 0.0 because the value has been converted to a floating-point number by then.
  t.riesgo_pct = 0;
  try {
    t.fraccion_riesgo();
    // Reached only if the call above returns without throwing, which would otherwise let the test
    // pass unnoticed.
    ADD_FAILURE();
  } catch (const comun::ErrorPy& e) {
    EXPECT_EQ(comun::texto_error(e), "ValueError: riesgo_pct debe ser un número finito mayor que 0, no 0.0");
  }
}

// Within "materia" the symbol decides: 20 for XAUUSD, with or without the "Y-" prefix, but 10 for
// XAGUSD. An unknown or null class gives 1, and a null symbol still gets the cap of its class, 20
// for "indice".
TEST(Apalancamiento, PorSimboloYPorClase) {
  struct Caso {
    Json clase, sim;
    double esperado;
  } casos[] = {
      {"materia", "XAUUSD", 20.0}, {"materia", "Y-XAUUSD", 20.0}, {"materia", "XAGUSD", 10.0},
      {"forex", "EURUSD", 30.0},   {"cripto", "BTCUSD", 2.0},     {"bonos", "X", 1.0},
      {nullptr, nullptr, 1.0},     {"indice", nullptr, 20.0},
  };
  for (const auto& k : casos) EXPECT_EQ(generador::apalancamiento(k.clase, k.sim), k.esperado) << k.clase << k.sim;
}

}  // namespace
