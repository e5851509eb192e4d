#include <gtest/gtest.h>

#include "generador/generador.hpp"
#include "pruebas/pruebas.hpp"

namespace {

using comun::Json;
using namespace generador;

TEST(Configuracion, ValoresInicialesConSusTipos) {
  Json c = CONFIG_INICIAL();
  ASSERT_EQ(c.size(), 28u);

  Json piezas = Json::array();
  for (const Senal& s : SENALES) piezas.push_back(s.clave);
  EXPECT_EQ(c["piezas"], piezas);  // every signal, intraday-only ones included, in catalogue order

  ASSERT_EQ(c["filtros"].size(), 27u);
  EXPECT_EQ(c["filtros"].front(), "tendencia");
  EXPECT_EQ(c["filtros"].back(), "mfi_zona");
  for (const char* fuera : {"hora", "sobre_vwap"})
    EXPECT_EQ(std::find(c["filtros"].begin(), c["filtros"].end(), fuera), c["filtros"].end());

  c.erase("piezas");
  c.erase("filtros");
  EXPECT_EQ(comun::dumps(c),
            R"({"clase": "accion", "sim": "NVDA", "tf": "4h", "lado": 1, "poblacion": 150, "generaciones": 0, )"
            R"("max_filtros": 2, "salidas": ["fija", "arrastre", "contraria"], "breakeven": true, "cierre_sesion": true, )"
            R"("min_ops": 30, "min_anual": 10.0, "min_pf": 1.3, "max_caida": -30.0, "semilla": null, "tamano": "riesgo", )"
            R"("riesgo_pct": 1.0, "cartera": null, "entradas": ["mercado"], "multi_tf": false, "ranking": "nota", )"
            R"("pesos": null, "fondeo_regla": "ftmo2_100k", "min_sqn": null, "min_ret_dd": null, "min_estabilidad": null})");
  // The key order of the whole map: piezas and filtros sit after lado.
  auto it = CONFIG_INICIAL().begin();
  std::advance(it, 4);
  EXPECT_EQ(it.key(), "piezas");
}

TEST(Configuracion, ArchivoSobreLosValoresIniciales) {
  pruebas::CarpetaTemporal tmp;
  auto ruta = tmp.ruta() / "config.json";

  // A missing file is the defaults in silence; a file that cannot be used
  // is the defaults with one line in the log.
  struct Caso {
    std::optional<std::string> texto;
    std::string aviso;
  };
  const std::vector<Caso> casos = {
      {std::nullopt, ""},
      {"", "config.json' cannot be read"},
      {"[1, 2]", "config.json: no es un objeto JSON; se usa la configuración por defecto)\n"},
      {"null", "no es un objeto JSON"},
  };
  for (const Caso& c : casos) {
    if (c.texto) comun::escribir_atomico(ruta, *c.texto);
    testing::internal::CaptureStdout();
    EXPECT_EQ(leer_config(ruta), CONFIG_INICIAL()) << c.aviso;
    const std::string log = testing::internal::GetCapturedStdout();
    if (c.aviso.empty())
      EXPECT_EQ(log, "");
    else
      EXPECT_NE(log.find(c.aviso), std::string::npos) << log;
  }

  comun::escribir_atomico(ruta, R"({"poblacion": 40, "min_anual": 12, "_vol": true})");
  Json c = leer_config(ruta);
  EXPECT_EQ(comun::dumps(c["poblacion"]), "40");
  EXPECT_EQ(comun::dumps(c["min_anual"]), "12");  // the file's kind is kept
  EXPECT_EQ(comun::dumps(c["min_pf"]), "1.3");    // missing keys take their default
  EXPECT_EQ(std::prev(c.end()).key(), "_vol");     // unknown keys come after the defaults
  EXPECT_EQ(c.size(), 29u);
  EXPECT_EQ(CONFIG_INICIAL()["poblacion"], 150);  // the defaults stay as they were
}

TEST(Configuracion, TablasDelModulo) {
  EXPECT_EQ(comun::dumps_utf8(entradas_json()),
            R"j({"mercado": "a mercado en la apertura siguiente", "stop": "con orden stop (confirma el movimiento)", )j"
            R"j("limite": "con orden limitada (espera un retroceso)"})j");
  EXPECT_TRUE(es_entrada("limite"));
  EXPECT_FALSE(es_entrada("market"));

  Json r = rankings_json();
  ASSERT_EQ(r.size(), 10u);
  EXPECT_EQ(r["nota"], "Nota (rentabilidad / caída × factor)");
  EXPECT_EQ(r["estabilidad"], "Estabilidad de la curva (R²)");
  EXPECT_EQ(std::prev(r.end()).key(), "fondeo");

  EXPECT_EQ(comun::dumps(escalas_json()),
            R"({"anual": 50.0, "ret_dd": 3.0, "pf": 2.0, "sqn": 3.0, "sharpe": 2.0, "sortino": 3.0, )"
            R"("estabilidad": 1.0, "aciertos": 60.0, "caida": 30.0, "ulcer": 10.0})");
  EXPECT_EQ(comun::dumps(pesos_iniciales_json()), R"({"ret_dd": 1.0, "sqn": 1.0, "estabilidad": 1.0})");
}

TEST(Configuracion, CamposEditablesDeCadaFiltro) {
  // The browser builds each filter's form from this text; kinds matter (1.5 among integers).
  EXPECT_EQ(
      comun::dumps(filtro_campos_json()),
      R"({"tendencia": [["n", [20, 50, 100, 200]], ["sobre", null]], "media_sube": [["n", [20, 50, 100]], ["sobre", null]], )"
      R"("medias_alineadas": [["sobre", null]], "di_dir": [["sobre", null]], "macd_signo": [["sobre", null]], )"
      R"("supertrend_dir": [["sobre", null]], "nube": [["sobre", null]], "pendiente_f": [["n", [20, 50, 100]], ["sobre", null]], )"
      R"("rsi_zona": [["n", [7, 14, 21]], ["lim", [5, 95]], ["sobre", null]], )"
      R"("estoc_zona": [["n", [9, 14, 21]], ["lim", [5, 95]], ["sobre", null]], )"
      R"("cci_zona": [["n", [14, 20, 30]], ["lim", [-100, -50, 0, 50, 100]], ["sobre", null]], )"
      R"("roc": [["n", [10, 20, 50, 100]], ["sobre", null]], "adx": [["lim", [10, 50]], ["sobre", null]], )"
      R"("volatilidad": [["sobre", null]], "atr_sube": [["sobre", null]], "bb_ancho": [["sobre", null]], )"
      R"("vela_grande": [["sobre", null]], "zona_fib": [["n", [30, 50, 100, 150]]], )"
      R"("cerca_maximo": [["n", [20, 50, 100, 200]], ["pct", [1, 2, 3, 5]], ["sobre", null]], )"
      R"("sobre_pivote": [["sobre", null]], "vela_previa": [["sobre", null]], "racha": [["n", [2, 5]], ["sobre", null]], )"
      R"("hora": [["desde", [0, 6]], ["hasta", [1, 7]]], "dia": [["dias", "dias"]], "mes": [["meses", "meses"]], )"
      R"("volumen_alto": [["k", [1, 1.5, 2, 3]], ["sobre", null]], "obv_tendencia": [["sobre", null]], )"
      R"("mfi_zona": [["lim", [10, 90]], ["sobre", null]], "sobre_vwap": [["sobre", null]]})");
  // One entry per filter kind, in catalogue order; typed domains for the editor's checks.
  for (size_t i = 0; i < FILTROS.size(); ++i) EXPECT_EQ(FILTRO_CAMPOS[i].clave, FILTROS[i].clave);
  const CamposFiltro* rsi = campos_filtro("rsi_zona");
  ASSERT_NE(rsi, nullptr);
  EXPECT_EQ(rsi->campos()[1].dominio, Dominio::Intervalo);
  EXPECT_EQ(rsi->campos()[0].dominio, Dominio::Lista);
  EXPECT_EQ(campos_filtro("patron"), nullptr);
}

}  // namespace
