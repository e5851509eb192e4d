// The export of bank strategies as Expert Advisors, with a test template that
// holds every placeholder once and an unknown one, and a test library that
// holds {{SENAL}}, in a temporary data folder.
#include <gtest/gtest.h>

#include "generador/generador.hpp"
#include "llevar_metatrader/llevar_metatrader.hpp"
#include "llevar_metatrader/tests/plantilla_prueba.hpp"
#include "pruebas/pruebas.hpp"

namespace {

using comun::Json;
namespace lm = llevar_metatrader;
namespace fs = std::filesystem;
using plantilla_prueba::bloque;
using plantilla_prueba::en_disco;
using plantilla_prueba::valor;

constexpr double HOY = 1781352000;  // 13/06/2026 12:00 UTC

std::string plantilla(const char* fin_linea) {
  return plantilla_prueba::plantilla({"NOMBRE", "NOMBRE_CORTO", "VERSION", "FECHA", "MODO", "RIESGO", "APAL", "RTH",
                                      "MAGIC", "LADO", "STOP", "TP", "SALIDA", "BE", "BARRAS", "SESION", "ENTRADA",
                                      "ENTRADA_K", "ENTRADA_VENCE", "TFBASE", "MINTF", "AGRUPAR", "HISTORIA",
                                      "FRACCION", "X"},
                                     {"REGLAS", "BIBLIOTECA", "SENAL", "FILTROS"}, fin_linea);
}

class MetatraderExportar : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("TZ", "UTC", 1);
    tzset();
    lm::apuntar_aqui(datos.ruta() / "mql5");
    pruebas::escribir(lm::AQUI() / "plantilla.mq5", plantilla("\n"));
    pruebas::escribir(lm::AQUI() / "biblioteca.mqh", "// biblioteca de prueba\n{{SENAL}}");
    lm::comunes::RELOJ = [] { return HOY; };
  }
  void TearDown() override { lm::comunes::RELOJ = comun::ahora; }

  static Json genoma() {
    return Json{{"fam", "rsi"}, {"p", {14, 30}}, {"filtros", Json::array()}, {"stop", 2},
                {"barras", 24}, {"salida", "fija"}, {"tp", 0}, {"be", 0}, {"sesion", false}};
  }
  static Json estrategia() {
    return Json{{"id", "G00012"}, {"gen", genoma()}, {"lado", 1},  {"mercado", "EURUSD"},
                {"tf", "1h"},     {"clase", "forex"}, {"cartera", nullptr}};
  }

  pruebas::DatosTemporales datos;
};

TEST_F(MetatraderExportar, UnMercadoEscribeElArchivoConTodosLosValores) {
  const Json x = estrategia();
  const Json r = lm::exportar(x);
  EXPECT_EQ(x, estrategia());
  ASSERT_TRUE(r["ok"]);
  const std::string codigo = r["codigo"];
  EXPECT_EQ(r["nombre"], "Trivela_G00012.mq5");
  EXPECT_EQ(r["ruta"], (lm::EXPORTADAS() / "Trivela_G00012.mq5").string());
  EXPECT_EQ(r["texto"],
            "Expert Advisor creado: Trivela_G00012.mq5. Cópialo en MQL5/Experts de MetaTrader 5, compílalo (F7) y "
            "pruébalo en el probador de estrategias.");
  ASSERT_EQ(r["archivos"].size(), 1u);
  EXPECT_EQ(r["archivos"][0]["codigo"], codigo);
  EXPECT_EQ(r["archivos"][0].size(), 5u);

  const std::pair<const char*, const char*> esperados[] = {
      {"NOMBRE", "Trivela · G00012 · EURUSD 1h · compras"},
      {"NOMBRE_CORTO", "G00012"},
      {"VERSION", "1.0.3"},
      {"FECHA", "13/06/2026"},
      {"MODO", "2"},
      {"RIESGO", "1.0"},
      {"APAL", "30.0"},
      {"RTH", "false"},
      {"MAGIC", "7700012"},
      {"LADO", "1"},
      {"STOP", "2.0"},
      {"TP", "0.0"},
      {"SALIDA", "0"},
      {"BE", "0.0"},
      {"BARRAS", "24"},
      {"SESION", "false"},
      {"ENTRADA", "0"},
      {"ENTRADA_K", "0.0"},
      {"ENTRADA_VENCE", "1"},
      {"TFBASE", "PERIOD_H1"},
      {"MINTF", "60"},
      {"AGRUPAR", "0"},
      {"HISTORIA", "1650"},
      {"FRACCION", "1.0"},
      {"X", "{{X}}"},
  };
  for (const auto& [n, v] : esperados) EXPECT_EQ(valor(codigo, n), v) << n;
  const std::string sen = *lm::senal("rsi", {14, 30});
  EXPECT_EQ(bloque(codigo, "SENAL"), sen);
  EXPECT_EQ(bloque(codigo, "BIBLIOTECA"), "// biblioteca de prueba\n" + sen + "\n");
  EXPECT_EQ(bloque(codigo, "FILTROS"), "");
  const Json reglas = generador::reglas(genoma(), 1);
  EXPECT_EQ(bloque(codigo, "REGLAS"), "//| \n//| Entrada: " + reglas["entrada"].get<std::string>() +
                                          "\n//| Salida: " + reglas["salida"].get<std::string>() +
                                          "\n//| Mercado del backtest: EURUSD · velas de 1h");

  // On disk: a byte-order mark and CRLF line ends; the reply has LF.
  const std::string disco = pruebas::leer(lm::EXPORTADAS() / "Trivela_G00012.mq5");
  EXPECT_EQ(disco, en_disco(codigo));
  EXPECT_EQ(codigo.find('\r'), std::string::npos);

  // A template with CRLF line ends gives the same file.
  pruebas::escribir(lm::AQUI() / "plantilla.mq5", plantilla("\r\n"));
  EXPECT_EQ(lm::exportar(x)["codigo"], codigo);
  EXPECT_EQ(pruebas::leer(lm::EXPORTADAS() / "Trivela_G00012.mq5"), disco);
}

TEST_F(MetatraderExportar, ValoresDeLaEstrategiaYElGenoma) {
  Json x = estrategia();
  x["id"] = "manual";
  x["lado"] = -1;
  x["tf"] = "4h";
  x["clase"] = "etf";
  x["mercado"] = "Y-SPY";
  x["tamano"] = "riesgo";
  x["riesgo_pct"] = 0.5;
  x["gen"]["stop"] = 1.5;
  x["gen"]["tp"] = 3;
  x["gen"]["be"] = 1;
  x["gen"]["salida"] = "contraria";
  x["gen"]["sesion"] = true;
  x["gen"]["barras"] = 10.5;
  x["gen"]["entrada"] = {{"tipo", "limite"}, {"k", 0.25}, {"vence", 3}};
  x["gen"]["filtros"] = Json::array({{{"t", "vela_previa"}}, {{"t", "tendencia"}, {"n", 50}, {"tf", "1d"}}});
  const std::string c = lm::exportar(x)["codigo"];
  const std::pair<const char*, const char*> esperados[] = {
      {"NOMBRE", "Trivela · manual · SPY 4h · ventas"},
      {"MODO", "0"},
      {"RIESGO", "0.5"},
      {"APAL", "5.0"},
      {"RTH", "false"},
      {"MAGIC", "7700001"},
      {"LADO", "-1"},
      {"STOP", "1.5"},
      {"TP", "3.0"},
      {"SALIDA", "2"},
      {"BE", "1.0"},
      {"BARRAS", "10"},
      {"SESION", "true"},
      {"ENTRADA", "2"},
      {"ENTRADA_K", "0.25"},
      {"ENTRADA_VENCE", "3"},
      {"TFBASE", "PERIOD_H1"},
      {"MINTF", "240"},
      {"AGRUPAR", "14400"},
      {"HISTORIA", "1650"},
  };
  for (const auto& [n, v] : esperados) EXPECT_EQ(valor(c, n), v) << n;
  const auto f0 = lm::filtro_completo(x["gen"]["filtros"][0], 0);
  const auto f1 = lm::filtro_completo(x["gen"]["filtros"][1], 1);
  EXPECT_EQ(bloque(c, "FILTROS"), *f0.sentencia + "\n" + *f1.sentencia);
  EXPECT_EQ(bloque(c, "BIBLIOTECA"), "// biblioteca de prueba\n" + *lm::senal("rsi", {14, 30}) + "\n" + *f1.funcion);
  EXPECT_NE(bloque(c, "REGLAS").find("\n//|   y si "), std::string::npos);

  // Timeframe rows and regular hours.
  struct Caso {
    const char* tf;
    const char* clase;
    const char* tfbase;
    const char* mintf;
    const char* agrupar;
    const char* rth;
  };
  const Caso casos[] = {{"15m", "accion", "PERIOD_M15", "15", "0", "true"},
                        {"1h", "etf", "PERIOD_H1", "60", "0", "true"},
                        {"1d", "etf", "PERIOD_H1", "1440", "86400", "false"},
                        {"1h", "forex", "PERIOD_H1", "60", "0", "false"}};
  for (const auto& k : casos) {
    Json y = estrategia();
    y["tf"] = k.tf;
    y["clase"] = k.clase;
    const std::string t = lm::exportar(y)["codigo"];
    EXPECT_EQ(valor(t, "TFBASE"), k.tfbase) << k.tf;
    EXPECT_EQ(valor(t, "MINTF"), k.mintf) << k.tf;
    EXPECT_EQ(valor(t, "AGRUPAR"), k.agrupar) << k.tf;
    EXPECT_EQ(valor(t, "RTH"), k.rth) << k.tf << " " << k.clase;
  }
  // A filter on a higher timeframe that needs more history than the floor.
  Json h = estrategia();
  h["clase"] = "accion";
  h["gen"]["filtros"] = Json::array({{{"t", "medias_alineadas"}, {"tf", "1d"}}});
  EXPECT_EQ(valor(lm::exportar(h)["codigo"], "HISTORIA"), "5874");
}

TEST_F(MetatraderExportar, Historia) {
  for (auto [h, esperada] : {std::pair<int64_t, int64_t>{1500, 1650}, {1501, 1651}, {2000, 2200}, {3000, 3300}, {0, 1500}})
    EXPECT_EQ(lm::comunes::historia(h), esperada) << h;
}

TEST_F(MetatraderExportar, CarteraDeTresMercados) {
  Json x = estrategia();
  x["cartera"] = {"EURUSD", "Y-SPY", "GBPUSD"};
  const Json antes = x;
  const Json r = lm::exportar(x);
  EXPECT_EQ(x, antes);
  ASSERT_EQ(r["archivos"].size(), 3u);
  const char* nombres[] = {"Trivela_G00012_EURUSD.mq5", "Trivela_G00012_SPY.mq5", "Trivela_G00012_GBPUSD.mq5"};
  const char* magicos[] = {"7700012", "8700012", "9700012"};
  for (size_t k = 0; k < 3; ++k) {
    const Json& a = r["archivos"][k];
    EXPECT_EQ(a["nombre"], nombres[k]);
    EXPECT_TRUE(fs::exists(lm::EXPORTADAS() / nombres[k]));
    EXPECT_EQ(valor(a["codigo"], "MAGIC"), magicos[k]);
    EXPECT_EQ(valor(a["codigo"], "FRACCION"), "0.3333333333333333");
  }
  EXPECT_EQ(r["nombre"], nombres[0]);
  EXPECT_EQ(r["codigo"], r["archivos"][0]["codigo"]);
  EXPECT_EQ(valor(r["archivos"][1]["codigo"], "NOMBRE"), "Trivela · G00012 · SPY 1h · compras");
  const std::string reglas = bloque(r["archivos"][1]["codigo"], "REGLAS");
  EXPECT_EQ(reglas.substr(reglas.rfind("\n") + 1),
            "//| Cartera: la misma regla en EURUSD, SPY, GBPUSD a la vez; este Expert Advisor es el de SPY y usa 1/3 "
            "del capital.");
  EXPECT_EQ(r["texto"],
            "Cartera exportada: 3 Expert Advisors (Trivela_G00012_EURUSD.mq5, Trivela_G00012_SPY.mq5, "
            "Trivela_G00012_GBPUSD.mq5). Pon cada uno en el gráfico de su mercado: cada uno usa 1/3 del capital, "
            "como en el backtest.");

  // Two markets: half each; one market in the list: a single-market export.
  x["cartera"] = {"EURUSD", "GBPUSD"};
  EXPECT_EQ(valor(lm::exportar(x)["codigo"], "FRACCION"), "0.5");
  x["cartera"] = {"GBPUSD"};
  const Json uno = lm::exportar(x);
  EXPECT_EQ(uno["nombre"], "Trivela_G00012.mq5");
  EXPECT_EQ(valor(uno["codigo"], "FRACCION"), "1.0");
  EXPECT_EQ(valor(uno["codigo"], "NOMBRE"), "Trivela · G00012 · GBPUSD 1h · compras");
  EXPECT_EQ(bloque(uno["codigo"], "REGLAS").find("Cartera"), std::string::npos);
  x["cartera"] = Json::array();
  EXPECT_EQ(valor(lm::exportar(x)["codigo"], "NOMBRE"), "Trivela · G00012 · EURUSD 1h · compras");
}

TEST_F(MetatraderExportar, Rechazos) {
  struct Caso {
    Json gen_cambios;
    const char* motivo;
  };
  const Caso casos[] = {
      {{{"fam", "nueva"}, {"filtros", {{{"t", "otro"}}}}}, "la señal «nueva» llega en la fase 2"},
      {{{"filtros", {{{"t", "tendencia"}, {"tf", "5m"}}}}}, "temporalidad superior «5m» no admitida"},
      {{{"filtros", {{{"t", "otro"}}}}}, "el filtro «otro» todavía no se exporta"},
      {{{"filtros", {{{"t", "tendencia"}, {"tf", ""}}, {{"t", "otro"}, {"tf", "2h"}}, {{"t", "raro"}}}}},
       "temporalidad superior «2h» no admitida"},
  };
  for (const auto& c : casos) {
    Json x = estrategia();
    x["gen"].update(c.gen_cambios);
    const Json r = lm::exportar(x);
    EXPECT_EQ(r, (Json{{"ok", false}, {"texto", std::string("G00012 todavía no se puede exportar a MetaTrader 5: ") +
                                                     c.motivo + "."}}));
    EXPECT_EQ(lm::exportable(x), std::make_pair(false, std::string(c.motivo)));
  }
  EXPECT_EQ(lm::exportable(estrategia()), std::make_pair(true, std::string()));
  EXPECT_FALSE(fs::exists(lm::EXPORTADAS()));
}

TEST_F(MetatraderExportar, ErroresAntesDeEscribir) {
  auto error = [](const Json& x) {
    try {
      lm::exportar(x);
    } catch (const std::exception& e) {
      return comun::texto_error(e);
    }
    return std::string("sin error");
  };
  auto cambiada = [](const char* clave, Json valor) {
    Json x = estrategia();
    x[clave] = std::move(valor);
    return x;
  };
  const std::pair<Json, const char*> casos[] = {
      {cambiada("id", "../G1"), "el id «../G1» no sirve como nombre de archivo"},
      {cambiada("cartera", {"EURUSD", "../../x"}), "el mercado «../../x» no sirve como nombre de archivo"},
      {cambiada("tf", "2h"), "KeyError: '2h'"},
  };
  for (const auto& [x, texto] : casos) EXPECT_NE(error(x).find(texto), std::string::npos) << error(x);
  // two markets that give one file: a refusal, not an error
  EXPECT_EQ(lm::exportar(cambiada("cartera", {"Y-SPY", "SPY"}))["texto"],
            "G00012 todavía no se puede exportar a MetaTrader 5: los mercados «Y-SPY» y «SPY» de la cartera darían el "
            "mismo archivo Trivela_G00012_SPY.mq5.");
  Json x = estrategia();
  x["gen"]["salida"] = "otra";
  EXPECT_EQ(error(x), "KeyError: 'otra'");
  x = estrategia();
  x["gen"].erase("barras");
  EXPECT_EQ(error(x), "KeyError: 'barras'");
  EXPECT_FALSE(fs::exists(lm::EXPORTADAS()));

  fs::remove(lm::AQUI() / "plantilla.mq5");
  EXPECT_NE(error(estrategia()).find("plantilla.mq5"), std::string::npos);
  pruebas::escribir(lm::AQUI() / "plantilla.mq5", plantilla("\n"));
  fs::remove(lm::AQUI() / "biblioteca.mqh");
  EXPECT_NE(error(estrategia()).find("biblioteca.mqh"), std::string::npos);
  EXPECT_FALSE(fs::exists(lm::EXPORTADAS().parent_path()));
}

}  // namespace
