// Export files: the header, the market class, line counts and the listing.
#include <gtest/gtest.h>

#include "pruebas/mql5.hpp"
#include "pruebas/utf16.hpp"
#include "terminal_falso.hpp"
#include "traer_metatrader/traer_metatrader.hpp"

namespace tmt = traer_metatrader;
using terminal_falso::CasaFalsa;
namespace fs = std::filesystem;

namespace {

struct CasoCabecera {
  const char* bytes;                     // the file's start
  std::optional<tmt::Cabecera> esperado;  // nullopt: no export file
};

}  // namespace

TEST(Cabecera, PairsTrimsAndRefusals) {
  const CasoCabecera casos[] = {
      {"#TV1 simbolo=EURUSD servidor=Broker-Demo tf=H1 descripcion=Euro vs US Dollar ruta=Forex\\Majors\\EURUSD\r\n"
       "time,open\r\n",
       tmt::Cabecera{{"simbolo", "EURUSD"},
                    {"servidor", "Broker-Demo"},
                    {"tf", "H1"},
                    {"descripcion", "Euro vs US Dollar"},
                    {"ruta", "Forex\\Majors\\EURUSD"}}},
      {"  \t#TV1 simbolo=X tf=M5  \r\nresto", tmt::Cabecera{{"simbolo", "X"}, {"tf", "M5"}}},
      {"#TV1 tf=H1\rsimbolo=Y\n", tmt::Cabecera{{"tf", "H1"}}},
      {"#TV1", tmt::Cabecera{}},
      {"#TV1\n", tmt::Cabecera{}},
      {"\xEF\xBB\xBF#TV1 tf=H1\n", tmt::Cabecera{{"tf", "H1"}}},  // a UTF-8 byte-order mark is skipped
      {"#TV2 tf=H1\n", std::nullopt},
      {"", std::nullopt},
      // A value may hold blanks and "=", but ends before " word=".
      {"#TV1 descripcion=a = b  c=d tf=D1", tmt::Cabecera{{"descripcion", "a = b"}, {"c", "d"}, {"tf", "D1"}}},
      // The later of two equal keys counts; a key may start inside a run of other characters.
      {"#TV1 tf=H1 tf=M1", tmt::Cabecera{{"tf", "M1"}}},
      {"#TV1 x-tf=M1", tmt::Cabecera{{"tf", "M1"}}},
      {"#TV1 tf=H1 x-tf=M1", tmt::Cabecera{{"tf", "H1 x-tf=M1"}}},
      // Latin-1 letters are word characters; the bytes become UTF-8.
      {"#TV1 descripcion=Caf\xE9 ra\xEDz=\xB2", tmt::Cabecera{{"descripcion", "Café"}, {"raíz", "²"}}},
      {"#TV1 simbolo=\xA0X\xA0 tf=H1\xA0", tmt::Cabecera{{"simbolo", "X"}, {"tf", "H1"}}},
      {"#TV1Xsimbolo=Z", tmt::Cabecera{{"simbolo", "Z"}}},
  };
  pruebas::CarpetaTemporal d;
  for (const auto& c : casos) {
    const auto ruta = d.ruta() / "f.csv";
    pruebas::escribir(ruta, c.bytes);
    EXPECT_EQ(tmt::cabecera(ruta), c.esperado) << c.bytes;
  }
  EXPECT_EQ(tmt::cabecera(d.ruta() / "falta.csv"), std::nullopt);
  EXPECT_EQ(tmt::cabecera(d.ruta()), std::nullopt);
}

TEST(ClaseDe, PathWordsThenSymbolRules) {
  struct Caso {
    const char* simbolo;
    const char* ruta;
    const char* clase;
  };
  const Caso casos[] = {
      {"XAUUSD", nullptr, "materia"}, {"USOIL", nullptr, "materia"}, {"EURUSD", nullptr, "forex"},
      {"EURUSDm", nullptr, "accion"}, {"eurusd.r", nullptr, "accion"}, {"US30", nullptr, "indice"},
      {"NAS100", nullptr, "indice"}, {"GER40", nullptr, "indice"},    {"UK100", nullptr, "indice"},
      {"#GER40", nullptr, "indice"}, {"#UK100", nullptr, "accion"},   {"BTCUSD", nullptr, "cripto"},
      {"AAPL", nullptr, "accion"},   {nullptr, nullptr, "accion"},    {"XAUUSD", "Stocks\\US", "accion"},
      {"AAPL", "Energy\\Stocks", "materia"}, {"EURUSD", "Forex\\Majors\\EURUSD", "forex"},
      {"SPY", "ETF\\US", "etf"},     {"GER40.cash", "", "indice"},   {"X", "CFD\\Cash", "indice"},
      {"BTCUSD", "Crypto", "cripto"}, {"EURGBP", "FX", "forex"},      {"AUDCNH", nullptr, "forex"},
  };
  for (const auto& c : casos) {
    tmt::Cabecera cab;
    if (c.simbolo) cab["simbolo"] = c.simbolo;
    if (c.ruta) cab["ruta"] = c.ruta;
    EXPECT_EQ(tmt::clase_de(cab), c.clase) << (c.simbolo ? c.simbolo : "-") << " " << (c.ruta ? c.ruta : "-");
  }
}

TEST(ContarLineas, EveryLineEndAndALastLineWithoutOne) {
  const std::pair<std::string, int64_t> casos[] = {
      {"", 0},           {"a", 1},        {"a\n", 1},          {"a\r\nb\r\n", 2}, {"a\rb\rc", 3},
      {"a\r\n\r\nb", 3}, {"\n\n", 2},     {"a\r", 1},          {"a\n\rb", 3},
  };
  pruebas::CarpetaTemporal d;
  for (const auto& [texto, n] : casos) {
    pruebas::escribir(d.ruta() / "f", texto);
    EXPECT_EQ(tmt::contar_lineas(d.ruta() / "f"), n) << texto;
  }
  // A "\r\n" split across two read blocks counts once.
  std::string grande(1 << 20, 'x');
  grande[(1 << 20) - 1] = '\r';
  grande += "\nfin";
  pruebas::escribir(d.ruta() / "g", grande);
  EXPECT_EQ(tmt::contar_lineas(d.ruta() / "g"), 2);
}

// An export saved as UTF-16 (mark first, two bytes a character): each
// "\r\n" of the text is one line end, as in the same text of one byte a character.
TEST(ContarLineas, Utf16TextCountsItsLinesOnce) {
  const std::string texto = "#TV1 simbolo=EURUSD tf=H1\r\ntime,open,high,low,close,volume\r\n"
                            "1704153600,1.1,1.2,1.0,1.15,10\r\n1704157200,1.1,1.2,1.0,1.15,10";
  pruebas::CarpetaTemporal d;
  for (bool grande : {false, true}) {
    pruebas::escribir(d.ruta() / "f", pruebas::utf16(texto, grande));
    EXPECT_EQ(tmt::contar_lineas(d.ruta() / "f"), 4) << grande;
    pruebas::escribir(d.ruta() / "f", pruebas::utf16(texto + "\r\n", grande));
    EXPECT_EQ(tmt::contar_lineas(d.ruta() / "f"), 4) << grande;
  }
  // A "\r\n" split across two read blocks of 1 MiB (the mark takes 2 bytes).
  std::string largo((1 << 19) - 2, 'x');
  largo += "\r\nfin";
  pruebas::escribir(d.ruta() / "g", pruebas::utf16(largo, false));
  EXPECT_EQ(tmt::contar_lineas(d.ruta() / "g"), 2);
}

TEST(Exportados, TwoTerminalsInOrderWithRecordsAndSkips) {
  CasaFalsa casa;
  const fs::path a = casa.terminal(".wine", "A");
  const fs::path b = casa.terminal(".wine", "B");
  const auto barras = terminal_falso::horas(1704067200, 3);
  terminal_falso::exportar(b, "XAUUSD_H1.csv", {{"simbolo", "XAUUSD"}, {"tf", "H1"}}, barras);
  terminal_falso::exportar(b, "EURUSD_H1.csv",
                           {{"simbolo", "EURUSD"}, {"servidor", "Broker-Demo"}, {"tf", "H1"},
                            {"descripcion", "Euro vs D\xF3lar"}, {"ruta", "Forex\\Majors"}},
                           barras, terminal_falso::reloj_fijo(2), "\n");
  terminal_falso::exportar(b, "_ref_EURUSD_H1.csv", {{"simbolo", "EURUSD"}, {"tf", "H1"}}, barras);
  terminal_falso::exportar(b, "EURUSD_H4.csv", {{"simbolo", "EURUSD"}, {"tf", "H4"}}, barras);
  terminal_falso::exportar(b, "SIN.csv", {}, barras);
  terminal_falso::exportar(b, "EURUSD_H1.txt", {{"simbolo", "EURUSD"}, {"tf", "H1"}}, barras);
  pruebas::escribir(a / "Files" / "Trivela" / "US30_D1.csv", "#TV1 tf=D1");
  pruebas::escribir(a / "Files" / "Trivela" / "UNA_M1.csv", "#TV1 simbolo=UNA tf=M1\ntime\n1,2");

  const auto insts = tmt::instalaciones(rutas::Sistema::Linux, {}, casa.ruta());
  const auto r = tmt::exportados(insts);
  ASSERT_EQ(r.size(), 4u);
  EXPECT_EQ(r[0].ruta.filename(), "UNA_M1.csv");
  EXPECT_EQ(r[0].velas, 1);
  EXPECT_EQ(r[1].ruta.filename(), "US30_D1.csv");
  EXPECT_EQ(r[1].velas, 0);
  EXPECT_EQ(r[1].simbolo, std::nullopt);
  EXPECT_EQ(r[2].ruta.filename(), "EURUSD_H1.csv");
  EXPECT_EQ(r[3].ruta.filename(), "XAUUSD_H1.csv");
  EXPECT_EQ(r[3].clase, "materia");

  const auto j = r[2].json();
  EXPECT_EQ(comun::dumps_utf8(j).find("{\"ruta\": \"" + r[2].ruta.string() + "\", \"simbolo\": \"EURUSD\", "
                                                     "\"tf\": \"1h\", \"servidor\": \"Broker-Demo\", \"clase\": \"forex\", "
                                                     "\"descripcion\": \"Euro vs Dólar\", \"velas\": 3, \"fecha\": "),
            0u);
  EXPECT_EQ(comun::dumps_utf8(r[1].json()).find("\"simbolo\": null, \"tf\": \"1d\", \"servidor\": \"\""),
            comun::dumps_utf8(r[1].json()).find("\"simbolo\""));
  EXPECT_NEAR(r[2].fecha, comun::ahora(), 60);
}

TEST(ScriptExportar, PassesTheStructuralCheckAndItsExampleIsListed) {
  const std::string fuente = pruebas::leer(tmt::CARPETA_SCRIPT() / "Trivela_Exportar.mq5");
  ASSERT_FALSE(fuente.empty());
  EXPECT_EQ(pruebas::revisar_mql5(fuente), std::vector<std::string>{});
  // The check finds what it is for.
  EXPECT_EQ(pruebas::revisar_mql5("input int X = 1;\nvoid f(){ g(1); }\nvoid f(){ } {{A}}").size(), 4u);
  EXPECT_EQ(pruebas::revisar_mql5("void f(){ int a[2]; if(a[0] > 1) { }").size(), 1u);

  // The example at the top of the script, written as a terminal would, lists as it says.
  std::string ejemplo;
  const std::string marca = "// Example:\n";
  size_t k = fuente.find(marca);
  ASSERT_NE(k, std::string::npos);
  k += marca.size();
  while (fuente.compare(k, 5, "//   ") == 0) {
    size_t fin = fuente.find('\n', k);
    ejemplo += fuente.substr(k + 5, fin - k - 5) + "\r\n";
    k = fin + 1;
  }
  CasaFalsa casa;
  const fs::path t = casa.terminal();
  pruebas::escribir(t / "Files" / "Trivela" / "EURUSD_H1.csv", ejemplo);
  const auto r = tmt::exportados(tmt::instalaciones(rutas::Sistema::Linux, {}, casa.ruta()));
  ASSERT_EQ(r.size(), 1u);
  EXPECT_EQ(r[0].simbolo, "EURUSD");
  EXPECT_EQ(r[0].tf, "1h");
  EXPECT_EQ(r[0].servidor, "Broker-Demo");
  EXPECT_EQ(r[0].descripcion, "Euro vs US Dollar");
  EXPECT_EQ(r[0].clase, "forex");
  EXPECT_EQ(r[0].velas, 2);
}

TEST(Exportados, PublicSearchReadsHome) {
  CasaFalsa casa;
  const fs::path t = casa.terminal(".mt5");
  terminal_falso::exportar(t, "EURUSD_D1.csv", {{"simbolo", "EURUSD"}, {"tf", "D1"}}, {});
  const char* antes = std::getenv("HOME");
  const std::string guardado = antes ? antes : "";
  setenv("HOME", casa.ruta().c_str(), 1);
  const auto r = tmt::exportados();
  EXPECT_EQ(tmt::instalaciones(), std::vector<fs::path>{fs::canonical(t)});
  if (antes) setenv("HOME", guardado.c_str(), 1); else unsetenv("HOME");
  ASSERT_EQ(r.size(), 1u);
  EXPECT_EQ(r[0].velas, 0);
}
