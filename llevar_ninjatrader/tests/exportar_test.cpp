// The export of bank strategies as NinjaScript strategies, with a test template
// that holds every placeholder once and an unknown one, and a test library that
// holds {{SENAL}}, in a temporary data folder.
#include <gtest/gtest.h>

#include <cstdio>
#include <tuple>

#include "generador/generador.hpp"
#include "llevar_metatrader/llevar_metatrader.hpp"
#include "llevar_ninjatrader/llevar_ninjatrader.hpp"
#include "llevar_metatrader/tests/plantilla_prueba.hpp"
#include "pruebas/pruebas.hpp"

namespace {

using comun::Json;
namespace ln = llevar_ninjatrader;
namespace fs = std::filesystem;
using plantilla_prueba::bloque;
using plantilla_prueba::en_disco;
using plantilla_prueba::valor;

// Builds the template text with the given line ending. The first list holds the placeholders that
// the tests read back with valor, the second those they read with bloque. X is the unknown one:
// exporting must leave it as it stands, so a new placeholder needs its name added here before a
// test can read it.
std::string plantilla(const char* fin_linea) {
  return plantilla_prueba::plantilla({"NOMBRE", "CLASE", "ID", "VERSION", "FECHA", "MODO", "RIESGO", "APAL", "RTH",
                                      "LADO", "STOP", "TP", "SALIDA", "BE", "BARRAS", "SESION", "ENTRADA",
                                      "ENTRADA_K", "ENTRADA_VENCE", "MIN_BASE", "MINTF", "AGRUPAR", "HISTORIA",
                                      "FRACCION", "X"},
                                     {"REGLAS", "BIBLIOTECA", "SENAL", "FILTROS", "EXTRAS"}, fin_linea);
}

// Gives each test its own ninja folder inside the temporary data, so a test may overwrite
// plantilla.cs or delete biblioteca.cs without touching the real ones or another test.
class NinjaExportar : public ::testing::Test {
 protected:
  void SetUp() override {
    // FECHA is expected as a fixed day, so both the time zone and the clock are pinned; the clock
    // value below is noon UTC of that day.
    setenv("TZ", "UTC", 1);
    tzset();
    // Must come before the two writes, which take their folder from AQUI().
    ln::apuntar_aqui(datos.ruta() / "ninja");
    pruebas::escribir(ln::AQUI() / "plantilla.cs", plantilla("\n"));
    pruebas::escribir(ln::AQUI() / "biblioteca.cs", "// biblioteca de prueba\n{{SENAL}}");
    llevar_metatrader::comunes::RELOJ = [] { return 1781352000.0; };
  }
  // RELOJ is a global that outlives the fixture, so the real clock is put back for the tests that
  // follow.
  void TearDown() override { llevar_metatrader::comunes::RELOJ = comun::ahora; }

  // Returns a new record on each call, so a test can change its copy and still compare with a
  // fresh one. It has no "tamano", "cartera", "be" or "entrada", which lets UnMercado check what
  // is written when they are missing.
  static Json estrategia() {
    return Json{{"id", "G00012"},
                {"gen",
                 {{"fam", "rsi"}, {"p", {14, 30}}, {"filtros", Json::array()}, {"stop", 2}, {"barras", 24}, {"salida", "arrastre"}, {"tp", 0}}},
                {"lado", 1},
                {"mercado", "Y-SPY"},
                {"tf", "4h"},
                {"clase", "etf"}};
  }

  pruebas::DatosTemporales datos;
};

// The chart bars the header asks to load: the strategy's history times the
// 60-minute bars of one strategy bar, a day being a day of the market's
// session; four times as many on regular hours.
TEST_F(NinjaExportar, VelasDelGraficoPorDiaDeSesion) {
  // With only these two placeholders the exported code is just two numbers, which sscanf can read
  // back.
  pruebas::escribir(ln::AQUI() / "plantilla.cs", "{{HISTORIA}} {{VELAS_GRAFICO}}");
  // The last number is chart bars per strategy bar. A 4h forex bar takes 4 bars of 60 minutes and
  // a 1d one 24, but a 1d stock or ETF takes the 7 of its session. A 1h stock needs one bar times
  // four for regular hours, while the 3h stock stays at 3. At 15m the chart itself has 15-minute
  // bars, so the factor is 1.
  const std::tuple<const char*, const char*, int> casos[] = {
      {"1d", "accion", 7}, {"1d", "etf", 7}, {"1d", "forex", 24}, {"4h", "forex", 4}, {"3h", "accion", 3},
      {"1h", "accion", 4}, {"1h", "forex", 1}, {"15m", "forex", 1}};
  for (const auto& [tf, clase, factor] : casos) {
    Json x = estrategia();
    x["tf"] = tf;
    x["clase"] = clase;
    const Json r = ln::exportar(x);
    ASSERT_TRUE(r["ok"]) << r["texto"];
    long long historia = 0, velas = 0;
    ASSERT_EQ(std::sscanf(r["codigo"].get<std::string>().c_str(), "%lld %lld", &historia, &velas), 2);
    // Checks the ratio and not fixed totals, so the history may differ between timeframes.
    EXPECT_EQ(velas, historia * factor) << tf << " " << clase;
  }
}

TEST_F(NinjaExportar, UnMercado) {
  const Json x = estrategia();
  const Json r = ln::exportar(x);
  EXPECT_EQ(x, estrategia());
  ASSERT_TRUE(r["ok"]);
  const std::string c = r["codigo"];
  EXPECT_EQ(r["nombre"], "Trivela_G00012.cs");
  EXPECT_EQ(r["ruta"], (ln::EXPORTADAS() / "Trivela_G00012.cs").string());
  EXPECT_EQ(r["texto"],
            "Estrategia de NinjaTrader 8 creada: Trivela_G00012.cs. Cópiala en Documentos\\NinjaTrader 8\\bin\\Custom\\"
            "Strategies, compílala con F5 en el NinjaScript Editor y pruébala en el Strategy Analyzer con velas de 60 "
            "minutos.");
  EXPECT_EQ(r["archivos"].size(), 1u);
  // 4h gives MINTF 240 minutes and AGRUPAR 240 × 60 = 14400 seconds, built from 60-minute bars.
  // Whole numbers in the record, such as stop 2, come out with a decimal where the field is a real
  // number. Missing fields give BE 0.0, ENTRADA 0, ENTRADA_K 0.0, ENTRADA_VENCE 1 and FRACCION
  // 1.0.
  const std::pair<const char*, const char*> esperados[] = {
      {"NOMBRE", "Trivela · G00012 · SPY 4h · compras"},
      {"CLASE", "Trivela_G00012"},
      {"ID", "G00012"},
      {"VERSION", "1.0.3"},
      {"FECHA", "13/06/2026"},
      {"MODO", "1"},
      {"RIESGO", "1.0"},
      {"APAL", "5.0"},
      {"RTH", "false"},
      {"LADO", "1"},
      {"STOP", "2.0"},
      {"TP", "0.0"},
      {"SALIDA", "1"},
      {"BE", "0.0"},
      {"BARRAS", "24"},
      {"SESION", "false"},
      {"ENTRADA", "0"},
      {"ENTRADA_K", "0.0"},
      {"ENTRADA_VENCE", "1"},
      {"MIN_BASE", "60"},
      {"MINTF", "240"},
      {"AGRUPAR", "14400"},
      {"HISTORIA", "1650"},
      {"FRACCION", "1.0"},
      {"X", "{{X}}"},
  };
  for (const auto& [n, v] : esperados) EXPECT_EQ(valor(c, n), v) << n;
  // The library carries {{SENAL}} inside it, so the signal's code must also be filled in within
  // the BIBLIOTECA block.
  const std::string sen = *ln::senal("rsi", {14, 30});
  EXPECT_EQ(bloque(c, "BIBLIOTECA"), "// biblioteca de prueba\n" + sen);
  EXPECT_EQ(bloque(c, "FILTROS"), "");
  EXPECT_EQ(bloque(c, "EXTRAS"), "");
  const Json reglas = generador::reglas(x["gen"], 1);
  EXPECT_EQ(bloque(c, "REGLAS"), "// \n// Entrada: " + reglas["entrada"].get<std::string>() + "\n// Salida: " +
                                     reglas["salida"].get<std::string>() +
                                     "\n// Mercado del backtest: SPY · velas de 4h (S&P 500 → ES/MES · Nasdaq 100 → "
                                     "NQ/MNQ · oro → GC/MGC)");

  // The returned code and the file differ in form: the file must equal en_disco of the code. A
  // template saved with \r\n must give the same code and the same file as one with \n.
  const std::string crlf = en_disco(c);
  EXPECT_EQ(pruebas::leer(ln::EXPORTADAS() / "Trivela_G00012.cs"), crlf);
  pruebas::escribir(ln::AQUI() / "plantilla.cs", plantilla("\r\n"));
  EXPECT_EQ(ln::exportar(x)["codigo"], c);
  EXPECT_EQ(pruebas::leer(ln::EXPORTADAS() / "Trivela_G00012.cs"), crlf);
}

TEST_F(NinjaExportar, TemporalidadesModoYFiltros) {
  struct Caso {
    const char* tf;
    const char* base;
    const char* mintf;
    const char* agrupar;
  };
  // AGRUPAR is the strategy bar in seconds when it is longer than the chart bar (1440 × 60 =
  // 86400), and 0 when both are equal, as at 15m, where nothing is grouped.
  for (const auto& k : {Caso{"1d", "60", "1440", "86400"}, Caso{"15m", "15", "15", "0"}}) {
    Json x = estrategia();
    x["tf"] = k.tf;
    const Json r = ln::exportar(x);
    EXPECT_EQ(valor(r["codigo"], "MIN_BASE"), k.base);
    EXPECT_EQ(valor(r["codigo"], "MINTF"), k.mintf);
    EXPECT_EQ(valor(r["codigo"], "AGRUPAR"), k.agrupar);
    const std::string texto = r["texto"];
    // Searches from the end, so only the closing words on the chart's bars are compared.
    EXPECT_EQ(texto.substr(texto.rfind("velas de ")), std::string("velas de ") + k.base + " minutos.");
  }
  Json x = estrategia();
  x["tamano"] = "riesgo";
  // One filter on the strategy's own timeframe and one on a higher one: both add a line to
  // FILTROS, but only the second adds a function to EXTRAS.
  x["gen"]["filtros"] = Json::array({{{"t", "vela_previa"}}, {{"t", "tendencia"}, {"n", 50}, {"tf", "1d"}}});
  const std::string c = ln::exportar(x)["codigo"];
  EXPECT_EQ(valor(c, "MODO"), "0");
  const auto [l0, f0] = ln::filtro_completo(x["gen"]["filtros"][0], 0);
  const auto [l1, f1] = ln::filtro_completo(x["gen"]["filtros"][1], 1);
  EXPECT_EQ(bloque(c, "FILTROS"), *l0 + "\n" + *l1);
  EXPECT_EQ(bloque(c, "EXTRAS"), *f1);
  // A prefix check. The 1 is the filter's position in the list, the same index passed to
  // filtro_completo.
  EXPECT_EQ(f1->rfind("public bool FiltroSup1(int ib)", 0), 0u);
  EXPECT_EQ(bloque(c, "BIBLIOTECA"), "// biblioteca de prueba\n" + *ln::senal("rsi", {14, 30}));
  // "capital" gives the same MODO as a record with no "tamano".
  x["tamano"] = "capital";
  EXPECT_EQ(valor(ln::exportar(x)["codigo"], "MODO"), "1");
}

TEST_F(NinjaExportar, Cartera) {
  Json x = estrategia();
  x["tf"] = "1d";
  x["cartera"] = {"Y-SPY", "AUDUSD.m"};
  // Exporting a portfolio makes one file per market, and the caller's record must keep its
  // "cartera" and "mercado" untouched.
  const Json antes = x;
  const Json r = ln::exportar(x);
  EXPECT_EQ(x, antes);
  ASSERT_EQ(r["archivos"].size(), 2u);
  EXPECT_EQ(r["archivos"][0]["nombre"], "Trivela_G00012_SPY.cs");
  EXPECT_EQ(r["archivos"][1]["nombre"], "Trivela_G00012_AUDUSDm.cs");
  EXPECT_TRUE(fs::exists(ln::EXPORTADAS() / "Trivela_G00012_AUDUSDm.cs"));
  // Two markets share the capital equally: 1/2 is written as 0.5.
  for (const auto& a : r["archivos"]) EXPECT_EQ(valor(a["codigo"], "FRACCION"), "0.5");
  // The top-level code is that of the first market in the list.
  EXPECT_EQ(valor(r["codigo"], "CLASE"), "Trivela_G00012_SPY");
  EXPECT_EQ(valor(r["codigo"], "NOMBRE"), "Trivela · G00012 · SPY 1d · compras");
  // The portfolio note is the last line of the rules. It keeps the market's name with its dot,
  // which the class and file names drop.
  const std::string reglas = bloque(r["archivos"][1]["codigo"], "REGLAS");
  EXPECT_EQ(reglas.substr(reglas.rfind('\n') + 1),
            "// Cartera: la misma regla en SPY, AUDUSD.m a la vez; esta es la de AUDUSD.m y usa 1/2 del capital.");
  EXPECT_EQ(r["texto"],
            "Cartera exportada: 2 estrategias de NinjaTrader 8 (Trivela_G00012_SPY.cs, Trivela_G00012_AUDUSDm.cs). "
            "Pon cada una en el gráfico de su mercado: cada una usa 1/2 del capital, como en el backtest.");

  // Two markets that give one class name: refused before any file is written.
  fs::remove_all(ln::EXPORTADAS());
  // Without the dot both names become AUDUSDm, so the second file would overwrite the first.
  x["cartera"] = {"AUDUSD.m", "AUDUSDm"};
  EXPECT_EQ(ln::exportar(x)["texto"],
            "G00012 todavía no se puede exportar a NinjaTrader 8: los mercados «AUDUSD.m» y «AUDUSDm» de la cartera "
            "darían el mismo archivo Trivela_G00012_AUDUSDm.cs.");
  EXPECT_FALSE(fs::exists(ln::EXPORTADAS()));
}

TEST_F(NinjaExportar, NombreLimpioYRechazos) {
  Json x = estrategia();
  // The id is G"1\2. A quote or backslash cannot stand in a class name, so both are dropped there,
  // while NOMBRE shows them as ' and /. ID keeps the id unchanged.
  x["id"] = "G\"1\\2";
  const Json r = ln::_exportar_uno(x);
  EXPECT_EQ(r["nombre"], "Trivela_G12.cs");
  EXPECT_EQ(valor(r["codigo"], "NOMBRE"), "Trivela · G'1/2 · SPY 4h · compras");
  EXPECT_EQ(valor(r["codigo"], "ID"), "G\"1\\2");

  x = estrategia();
  x["tf"] = "2h";
  // Compares the whole answer: a refusal carries only "ok" and "texto", so callers must check "ok"
  // before reading the code or the files.
  EXPECT_EQ(ln::exportar(x),
            (Json{{"ok", false}, {"texto", "G00012: la temporalidad 2h no se puede exportar a NinjaTrader 8."}}));
  // The timeframe is still 2h, yet the answer names the filter's 5m: the filter is checked before
  // the strategy's timeframe.
  x["gen"]["filtros"] = Json::array({{{"t", "tendencia"}, {"tf", "5m"}}});
  EXPECT_EQ(ln::exportar(x), (Json{{"ok", false},
                                   {"texto", "G00012 todavía no se puede exportar a NinjaTrader 8: temporalidad "
                                             "superior «5m» no admitida."}}));
  EXPECT_EQ(ln::exportable(x), llevar_metatrader::exportable(x));
  fs::remove_all(ln::EXPORTADAS());
  // A missing library is an exception, not an answer with "ok" false, and it must come before the
  // output folder is created.
  fs::remove(ln::AQUI() / "biblioteca.cs");
  EXPECT_THROW(ln::exportar(estrategia()), comun::ErrorPy);
  EXPECT_FALSE(fs::exists(ln::EXPORTADAS()));
}

}  // namespace
