// The export of bank strategies as Python robots, in a temporary data folder
// with a "robots" folder of two small Python files that check the blocks the
// generated file hands them: the keys in order, and every block literal equal
// to Python's own repr of the value it reads back. Every generated file is
// compiled and run by /usr/bin/python3.
#include <gtest/gtest.h>

#include "llevar_ib/llevar_ib.hpp"
#include "llevar_ib/tests/proceso.hpp"
#include "llevar_metatrader/llevar_metatrader.hpp"
#include "pruebas/pruebas.hpp"
#include "rutas/rutas.hpp"

namespace {

using comun::Json;
namespace ib = llevar_ib;
namespace fs = std::filesystem;

constexpr double HOY = 1781352000;  // 13/06/2026 12:00 UTC

const char* NUCLEO = R"(# núcleo de prueba: comprueba los bloques que le da el archivo generado
def _literal(nombre):
    with open(__file__, encoding="utf-8") as f:
        for linea in f.read().split("\n"):
            if linea.startswith(nombre + " = "):
                return linea[len(nombre) + 3:]
    raise SystemExit("falta " + nombre)


assert list(ESTRATEGIA) == ["id", "mercado", "clase", "tf", "lado", "gen", "tamano", "riesgo_pct", "apalancamiento",
                            "fraccion", "velas", "barra_ib", "solo_sesion_regular", "bolsa", "historia_base"], ESTRATEGIA
assert list(AJUSTES) == ["puerto", "cliente", "cuenta", "permitir_cuenta_real", "modo_tamano", "riesgo_pct",
                         "cantidad_fija"], AJUSTES
assert list(CONTRATO)[:4] == ["tipo", "simbolo", "bolsa", "moneda"] and list(CONTRATO)[-2:] == ["paso", "tick"]
for _n in ("ESTRATEGIA", "CONTRATO", "AJUSTES"):
    assert _literal(_n) == repr(globals()[_n]), _n
assert __doc__.startswith("Trivela "), __doc__
)";

const char* ROBOT = R"(if __name__ == "__main__":
    print("robot", ESTRATEGIA["id"], ESTRATEGIA["mercado"], AJUSTES["cliente"])
)";

class IbExportar : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("TZ", "UTC", 1);
    tzset();
    ib::apuntar_aqui(datos.ruta() / "robots");
    pruebas::escribir(ib::AQUI() / "nucleo.py", NUCLEO);
    pruebas::escribir(ib::AQUI() / "robot_ib.py", ROBOT);
    llevar_metatrader::comunes::RELOJ = [] { return HOY; };
  }
  void TearDown() override { llevar_metatrader::comunes::RELOJ = comun::ahora; }

  static Json genoma() {
    return Json{{"fam", "rsi"},
                {"p", {14, 30}},
                {"filtros", Json::array({{{"t", "dia"}, {"dias", {0, 2}}}, {{"t", "adx"}, {"n", 14}, {"lim", 20}, {"sobre", true}}})},
                {"stop", 2},
                {"barras", 24},
                {"salida", "fija"},
                {"tp", 3},
                {"be", 0},
                {"sesion", false}};
  }
  static Json estrategia() {
    return Json{{"id", "G00012"}, {"gen", genoma()}, {"lado", 1},  {"mercado", "EURUSD"},
                {"tf", "1h"},     {"clase", "forex"}, {"cartera", nullptr}};
  }
  static Json cartera_etf() {
    Json x = estrategia();
    x["id"] = "G00123";
    x["clase"] = "etf";
    x["tf"] = "1d";
    x["lado"] = -1;
    x["mercado"] = "Y-SPY";
    x["cartera"] = {"Y-SPY", "QQQ-IB", "IWM"};
    x["tamano"] = "riesgo";
    x["riesgo_pct"] = 2;
    x["gen"]["filtros"] = Json::array();
    return x;
  }

  // py_compile and a run of a generated file; the run's output.
  std::string python(const fs::path& archivo) {
    const fs::path salida = datos.ruta() / "salida.txt";
    EXPECT_EQ(proceso::ejecutar({PYTHON3, "-m", "py_compile", archivo.string()}, salida), 0) << pruebas::leer(salida);
    EXPECT_EQ(proceso::ejecutar({PYTHON3, archivo.string()}, salida), 0) << pruebas::leer(salida);
    return pruebas::leer(salida);
  }

  // The golden file holds what the exporter writes before the robot files.
  static void dorado(const Json& r, const char* archivo) {
    const std::string esperado = pruebas::leer(fs::path(DORADO) / archivo);
    ASSERT_FALSE(esperado.empty()) << archivo;
    EXPECT_EQ(r["codigo"].get<std::string>(), esperado + NUCLEO + "\n\n" + ROBOT) << archivo;
  }

  pruebas::DatosTemporales datos;
};

TEST_F(IbExportar, UnMercadoDeForex) {
  const Json x = estrategia();
  const Json r = ib::exportar(x);
  EXPECT_EQ(x, estrategia());
  ASSERT_TRUE(r["ok"]);
  EXPECT_EQ(r["nombre"], "Trivela_G00012.py");
  EXPECT_EQ(r["ruta"], (ib::EXPORTADAS() / "Trivela_G00012.py").string());
  EXPECT_EQ(ib::EXPORTADAS(), rutas::USUARIO() / "exportadas" / "ib");
  EXPECT_EQ(r["texto"],
            "Robot de Interactive Brokers creado: Trivela_G00012.py. Instala «pip install ib_async TA-Lib pandas "
            "numpy», abre TWS en demo con la API activada y ejecútalo con Python.");
  ASSERT_EQ(r["archivos"].size(), 1u);
  EXPECT_EQ(r["archivos"][0], Json({{"ok", true}, {"ruta", r["ruta"]}, {"nombre", r["nombre"]},
                                    {"codigo", r["codigo"]}, {"texto", r["texto"]}}));
  dorado(r, "Trivela_G00012.py");
  EXPECT_EQ(pruebas::leer(r["ruta"].get<std::string>()), r["codigo"].get<std::string>());
  EXPECT_EQ(python(r["ruta"].get<std::string>()), "robot G00012 EURUSD 112\n");
}

TEST_F(IbExportar, CarteraDeTresEtfDiarios) {
  pruebas::escribir(rutas::USUARIO() / "fuentes_datos.json", R"({"etf_QQQ-IB": {"fuente": "ib"}})");
  const Json r = ib::exportar(cartera_etf());
  ASSERT_TRUE(r["ok"]);
  EXPECT_EQ(r["texto"],
            "Cartera exportada: 3 robots (Trivela_G00123_SPY.py, Trivela_G00123_QQQ-IB.py, Trivela_G00123_IWM.py). "
            "Arranca uno por mercado: cada uno usa 1/3 del capital.");
  ASSERT_EQ(r["archivos"].size(), 3u);
  const char* nombres[] = {"Trivela_G00123_SPY.py", "Trivela_G00123_QQQ-IB.py", "Trivela_G00123_IWM.py"};
  const char* salidas[] = {"robot G00123 SPY 223\n", "robot G00123 QQQ-IB 224\n", "robot G00123 IWM 225\n"};
  for (size_t k = 0; k < 3; ++k) {
    const Json& a = r["archivos"][k];
    EXPECT_EQ(a["nombre"], nombres[k]);
    dorado(a, nombres[k]);
    EXPECT_EQ(python(a["ruta"].get<std::string>()), salidas[k]);
  }
  EXPECT_EQ(r["codigo"], r["archivos"][0]["codigo"]);
}

TEST_F(IbExportar, FinDeLineaDeWindowsSinMarcaDeOrden) {
  const Json r = ib::exportar(estrategia(), "\r\n");
  std::string crlf;
  for (char c : r["codigo"].get<std::string>()) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
  const std::string disco = pruebas::leer(r["ruta"].get<std::string>());
  EXPECT_EQ(disco, crlf);
  EXPECT_EQ(disco.rfind("\"\"\"Trivela", 0), 0u);
  EXPECT_EQ(r["codigo"].get<std::string>().find('\r'), std::string::npos);
  EXPECT_EQ(python(r["ruta"].get<std::string>()), "robot G00012 EURUSD 112\n");
}

TEST_F(IbExportar, TamanoLadoYTextosSinEscapar) {
  Json x = estrategia();
  x["tamano"] = "riesgo";
  x["riesgo_pct"] = 2;
  x["lado"] = -1;
  x["mercado"] = "SPY-IB";
  x["clase"] = "accion";
  x["gen"]["filtros"] = Json::array();
  x["gen"]["nota"] = "cruce «rápido» del año";
  const std::string c = ib::exportar(x)["codigo"];
  EXPECT_NE(c.find("'tamano': 'riesgo', 'riesgo_pct': 2.0,"), std::string::npos);
  EXPECT_NE(c.find("'modo_tamano': 'riesgo', 'riesgo_pct': 2.0,"), std::string::npos);
  EXPECT_NE(c.find("'nota': 'cruce «rápido» del año'"), std::string::npos);
  EXPECT_NE(c.find(" · SPY-IB · velas de 1h · ventas\n"), std::string::npos);
  EXPECT_NE(c.find("'mercado': 'SPY-IB'"), std::string::npos);
  EXPECT_NE(c.find("'simbolo': 'SPY'"), std::string::npos);
  EXPECT_EQ(c.find("  y si "), std::string::npos);
  EXPECT_EQ(c.find("# OJO"), std::string::npos);  // the European note is for ETFs only
  EXPECT_NE(c.find("\nSalida: "), std::string::npos);
  EXPECT_EQ(c.find("\nCartera: "), std::string::npos);
  x.erase("tamano");
  x.erase("riesgo_pct");
  const std::string d = ib::exportar(x)["codigo"];
  EXPECT_NE(d.find("'tamano': 'capital', 'riesgo_pct': 1.0,"), std::string::npos);
  EXPECT_NE(d.find("'modo_tamano': 'capital', 'riesgo_pct': 1.0,"), std::string::npos);
  python(ib::EXPORTADAS() / "Trivela_G00012.py");
}

TEST_F(IbExportar, RechazosSinEscribirNada) {
  Json x = estrategia();
  x["gen"]["fam"] = "giro";
  EXPECT_EQ(ib::exportar(x), Json({{"ok", false},
                                   {"texto", "G00012 todavía no se puede exportar a Interactive Brokers: la señal «giro» "
                                             "no se puede exportar."}}));
  x = estrategia();
  x["gen"]["filtros"].push_back({{"t", "luna"}});
  EXPECT_EQ(ib::exportar(x)["texto"],
            "G00012 todavía no se puede exportar a Interactive Brokers: el filtro «luna» todavía no se exporta a "
            "Interactive Brokers.");

  // Two markets that give one file: refused with a sentence.
  x = estrategia();
  x["cartera"] = {"Y-SPY", "SPY"};
  EXPECT_EQ(ib::exportar(x), Json({{"ok", false},
                                   {"texto", "G00012 todavía no se puede exportar a Interactive Brokers: los mercados "
                                             "«Y-SPY» y «SPY» de la cartera darían el mismo archivo "
                                             "Trivela_G00012_SPY.py."}}));
  // Names that cannot become files.
  x["cartera"] = {"../EURUSD", "SPY"};
  EXPECT_THROW(ib::exportar(x), comun::ErrorPy);
  x = estrategia();
  x["id"] = "G/0001";
  EXPECT_THROW(ib::exportar(x), comun::ErrorPy);
  // A value that has no Python literal.
  x = estrategia();
  x["gen"]["stop"] = std::nan("");
  EXPECT_THROW(ib::exportar(x), comun::ErrorPy);
  // A missing robot file.
  fs::remove(ib::AQUI() / "robot_ib.py");
  EXPECT_THROW(ib::exportar(estrategia()), comun::ErrorPy);
  EXPECT_FALSE(fs::exists(ib::EXPORTADAS()));
}

TEST_F(IbExportar, ComillasYBarrasDeLasReglasNoRompenElArchivo) {
  Json x = estrategia();
  x["gen"]["p"] = {14, "\"\"\"\\ x"};
  const Json r = ib::exportar(x);
  const std::string c = r["codigo"];
  EXPECT_NE(c.find("\\\"\\\"\\\"\\\\ x"), std::string::npos);
  python(r["ruta"].get<std::string>());
}

TEST_F(IbExportar, ElRobotSeReleeEnCadaExportacion) {
  ib::exportar(estrategia());
  pruebas::escribir(ib::AQUI() / "robot_ib.py", std::string(ROBOT) + "# segunda versión\n");
  const std::string c = ib::exportar(estrategia())["codigo"];
  EXPECT_EQ(c.substr(c.size() - 19), "# segunda versión\n");
  EXPECT_EQ(pruebas::leer(ib::EXPORTADAS() / "Trivela_G00012.py"), c);
}

}  // namespace
