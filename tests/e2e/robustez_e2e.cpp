// The real trivela runs a quick robustness test started from the interface,
// serves its row, report and chart, and hands out the real exporters' files.
#include <gtest/gtest.h>
#include <zip.h>

#include <chrono>
#include <thread>

#include "comun/comun.hpp"
#include "pruebas/http.hpp"
#include "pruebas/mercados.hpp"
#include "pruebas/pruebas.hpp"
#include "rutas/rutas.hpp"
#include "tests/e2e/trivela.hpp"

namespace {

namespace fs = std::filesystem;
using comun::Json;

Json genoma() {
  return {{"fam", "ema"}, {"p", {9, 30}}, {"filtros", Json::array()}, {"stop", 2.0}, {"barras", 24}, {"salida", "fija"},
          {"tp", 2.0},    {"be", 0},      {"sesion", false}};
}

// A strategy on the fixture market, and a portfolio of three daily markets.
void banco_de_prueba() {
  Json una = {{"id", "G00001"},
              {"clase", "forex"},
              {"mercado", "EURUSD"},
              {"tf", "1h"},
              {"lado", 1},
              {"gen", genoma()},
              {"reglas", {{"entrada", "Compra cuando la media de 9 cruza sobre la de 30"}}}};
  // The measures a bank entry keeps of its election and blind stretches.
  una["eleccion"] = {{"ops", 120}, {"anual", 8.5}, {"pf", 1.4}, {"caida", -12.0}};
  una["ciegas"] = {{"ops", 40}, {"anual", 5.0}, {"pf", 1.2}, {"caida", -9.0}};
  Json cartera = {{"id", "G00002"},
                  {"clase", "etf"},
                  {"mercado", "Y-SPY"},
                  {"tf", "1d"},
                  {"lado", 1},
                  {"gen", genoma()},
                  {"cartera", {"Y-SPY", "QQQ", "IWM"}}};
  pruebas::escribir(rutas::BANCO() / "banco.json", comun::dumps(Json::array({una, cartera})));
  // Past the one-time move to the blind-stretch rule, which would archive them.
  pruebas::escribir(rutas::BANCO() / ".migracion_ciegas", "");
}

struct Servidor {
  pruebas::CarpetaTemporal carpeta;
  pruebas::DatosTemporales datos;
  std::unique_ptr<e2e::Trivela> t;
  int puerto = 0;
  std::string token;

  Servidor() {
    pruebas::mercado_en_datos("forex", "EURUSD", 3000);
    banco_de_prueba();
    t = std::make_unique<e2e::Trivela>(e2e::instalar(carpeta.ruta()), rutas::USUARIO(), "0");
    puerto = e2e::puerto_de(t->leer_hasta("\n", 120));
    token = pruebas::leer(rutas::USUARIO() / ".token");
  }
  ~Servidor() {
    if (puerto > 0) e2e::accion_e2e(puerto, token, {{"accion", "salir"}});
    t->esperar(120);
  }
  pruebas::RespuestaHttp get(const std::string& objetivo) {
    return e2e::pedir_e2e(puerto, token, "GET", objetivo);
  }
};

}  // namespace

TEST(RobustezE2E, PruebaRapidaDesdeLaInterfazHastaSuFila) {
  Servidor s;
  ASSERT_GT(s.puerto, 0) << s.t->errores(1);
  EXPECT_EQ(e2e::accion_e2e(s.puerto, s.token, {{"accion", "pro"}, {"id", "g00001"}, {"rapido", true}}),
            Json({{"ok", true},
                  {"texto", "Robustez profesional de G00001 en marcha: el informe se va escribiendo en la vista Robustez (rápida, sin matriz)."}}));
  // Polled as the interface does, until the task has ended.
  Json pro;
  auto hasta = std::chrono::steady_clock::now() + std::chrono::seconds(900);
  while (std::chrono::steady_clock::now() < hasta) {
    pro = comun::loads(s.get("/api/pro").cuerpo);
    if (pro["en_marcha"].is_null()) break;
    EXPECT_EQ(pro["en_marcha"], "G00001");
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
  ASSERT_EQ(pro["lista"].size(), 1u) << comun::dumps_utf8(pro)
                                     << pruebas::leer(rutas::ROBUSTEZ() / "G00001_rapida.txt");
  const Json& fila = pro["lista"][0];
  EXPECT_EQ(fila["id"], "G00001");
  EXPECT_EQ(fila["mercado"], "EURUSD");
  EXPECT_EQ(fila["tf"], "1h");
  EXPECT_EQ(fila["veredicto"].get<std::string>().rfind("RÁPIDA · ", 0), 0u) << fila;
  EXPECT_EQ(fila["matriz"], nullptr);
  EXPECT_EQ(fila["rapida"], true);
  EXPECT_EQ(fila["informe"], true);

  // The report the task wrote, as the interface reads it.
  auto r = s.get("/api/pro_informe?id=G00001");
  EXPECT_EQ(r.estado, 200);
  const std::string texto = comun::loads(r.cuerpo)["texto"];
  EXPECT_EQ(texto, pruebas::leer(rutas::ROBUSTEZ() / "G00001_rapida.txt"));
  EXPECT_EQ(texto.rfind("Robustez profesional de G00001 · EURUSD 1h", 0), 0u) << texto.substr(0, 200);

  // The chart of the real module; an unknown strategy's failure.
  Json grafico = comun::loads(s.get("/api/montecarlo?id=G00001").cuerpo);
  if (grafico["ok"] == true)
    EXPECT_EQ(grafico["id"], "G00001");
  else
    EXPECT_EQ(grafico["texto"], "Pocas operaciones para un Montecarlo.");
  grafico = comun::loads(s.get("/api/montecarlo?id=G99999").cuerpo);
  EXPECT_EQ(grafico["ok"], false);
  EXPECT_EQ(grafico["texto"].get<std::string>().rfind("No se pudo calcular: ", 0), 0u) << grafico;
  EXPECT_NE(grafico["texto"].get<std::string>().find("G99999"), std::string::npos) << grafico;
}

TEST(RobustezE2E, DescargasDeLosExportadoresReales) {
  Servidor s;
  ASSERT_GT(s.puerto, 0) << s.t->errores(1);
  // One Expert Advisor, UTF-8 with its byte-order mark, the same text the exporter left on disk.
  auto r = s.get("/api/mt5?id=G00001");
  ASSERT_EQ(r.estado, 200) << r.cuerpo;
  EXPECT_EQ(r.cabecera("Content-Type"), "application/octet-stream");
  EXPECT_EQ(r.cabecera("Content-Disposition"), "attachment; filename=\"Trivela_G00001.mq5\"");
  EXPECT_EQ(r.cabecera("Content-Length"), std::to_string(r.cuerpo.size()));
  EXPECT_EQ(r.cuerpo.substr(0, 3), "\xEF\xBB\xBF");
  // The exporter's own copy ends its lines as the platform's editor expects.
  std::string copia = pruebas::leer(rutas::USUARIO() / "exportadas" / "mt5" / "Trivela_G00001.mq5");
  for (size_t p = copia.find("\r\n"); p != std::string::npos; p = copia.find("\r\n", p)) copia.erase(p, 1);
  EXPECT_EQ(r.cuerpo, copia);

  // The portfolio: one NinjaScript file per market in a bundle, each with its mark.
  r = s.get("/api/ninja?id=G00002");
  ASSERT_EQ(r.estado, 200) << r.cuerpo;
  EXPECT_EQ(r.cabecera("Content-Disposition"), "attachment; filename=\"Trivela_G00002_cartera_ninjatrader.zip\"");
  auto miembros = pruebas::miembros_zip(r.cuerpo);
  ASSERT_EQ(miembros.size(), 3u);
  const std::vector<std::string> mercados = {"SPY", "QQQ", "IWM"};
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_NE(miembros[i].nombre.find(mercados[i]), std::string::npos) << miembros[i].nombre;
    EXPECT_EQ(miembros[i].metodo, ZIP_CM_DEFLATE);
    EXPECT_EQ(miembros[i].contenido.substr(0, 3), "\xEF\xBB\xBF");
  }
  // The robots for Interactive Brokers: no mark.
  r = s.get("/api/ib?id=G00002");
  EXPECT_EQ(r.cabecera("Content-Disposition"), "attachment; filename=\"Trivela_G00002_cartera_ib.zip\"");
  miembros = pruebas::miembros_zip(r.cuerpo);
  ASSERT_EQ(miembros.size(), 3u);
  for (const auto& m : miembros) EXPECT_NE(m.contenido.substr(0, 3), "\xEF\xBB\xBF") << m.nombre;

  // The rule export writes its files and answers where.
  r = s.get("/api/exportar?id=G00001");
  EXPECT_EQ(r.estado, 200) << r.cuerpo;
  Json reglas = comun::loads(r.cuerpo);
  EXPECT_EQ(reglas["ok"], true);
  EXPECT_TRUE(fs::exists(reglas["ruta"].get<std::string>())) << r.cuerpo;
  EXPECT_EQ(s.get("/api/exportar?id=G00009").cuerpo, "{}");
}
