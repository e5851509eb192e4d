// Export downloads through the real server, with fake exporters that give
// one file, three files or a refusal.
#include <zip.h>

#include <ctime>

#include "generador/generador.hpp"
#include "llevar_ib/llevar_ib.hpp"
#include "llevar_metatrader/llevar_metatrader.hpp"
#include "llevar_ninjatrader/llevar_ninjatrader.hpp"
#include "rutas/rutas.hpp"
#include "servidor/tests/ayuda.hpp"

using namespace prueba_servidor;

namespace {

// The UTF-8 byte order mark. The fake exporters leave it out of their text, so where the tests
// expect it, in the .mq5 and .cs files, it has to come from the server.
const std::string BOM = "\xEF\xBB\xBF";

// One file of an export reply: its name and a text that tells the record apart.
Json archivo(const std::string& nombre, const Json& x, const std::string& extra = "") {
  // The text mixes a CRLF, a lone LF and letters of two bytes, so a server that translated line
  // ends or changed the encoding would fail the comparisons of whole bodies. A record without
  // "mercado" is written as "?".
  return Json{{"ok", true},
              {"ruta", "/x/" + nombre},
              {"nombre", nombre},
              {"codigo", "// " + x.value("mercado", std::string("?")) + extra + "\r\nlínea ñ\n"},
              {"texto", "hecho"}};
}

// A fake exporter for files ending in `ext`: G00004 is refused, a record with
// "cartera" gives one file per market, any other record one file.
std::function<Json(const Json&)> exportador(const std::string& ext, std::vector<std::string>& vistos) {
  // `ext` is copied because the returned function outlives this call; `vistos` is held by
  // reference, so the caller's vector must live as long as the server that owns the function.
  return [ext, &vistos](const Json& x) {
    const std::string id = x.at("id").get<std::string>();
    // Noted before the refusal below, so a refused record also counts as having reached an
    // exporter. NoEncontradaYRechazo depends on this.
    vistos.push_back(id);
    if (id == "G00004") return Json{{"ok", false}, {"texto", id + " todavía no se puede exportar: no sirve."}};
    Json archivos = Json::array();
    // Without "cartera" the default is a list of the record's own market, so both kinds of record
    // share this loop. For G00001 it runs once and gives Trivela_G00001_EURUSD plus `ext`, with
    // the text "// EURUSD EURUSD": the first market comes from the record, the second from the
    // loop.
    for (const auto& m : x.value("cartera", Json::array({x.value("mercado", std::string("?"))})))
      archivos.push_back(archivo(x.value("nombre", "Trivela_" + id) + "_" + m.get<std::string>() + ext, x,
                                 " " + m.get<std::string>()));
    // The reply repeats its first file at the top level and lists them all under "archivos".
    // Indexing 0 needs at least one market, which holds because no record here has an empty
    // "cartera".
    Json r = archivos[0];
    r["archivos"] = archivos;
    return r;
  };
}

// `vistos` is declared before `srv` on purpose: members are destroyed in reverse order, so the
// server, whose exporters write to the vector, goes first.
struct ConExportadores {
  std::vector<std::string> vistos;
  ServidorDePrueba srv{[this](servidor::OpcionesServidor& op) {
    op.servicios.exportadores.mt5 = exportador(".mq5", vistos);
    op.servicios.exportadores.ninja = exportador(".cs", vistos);
    op.servicios.exportadores.ib = exportador(".py", vistos);
  }};
  // The body runs after `srv` has been built, so the bank and the archives are written for a test
  // server that already exists.
  ConExportadores() {
    Json banco = Json::array();
    banco.push_back({{"id", "G00001"}, {"mercado", "EURUSD"}});
    banco.push_back({{"id", "G00003"}, {"mercado", "Y-SPY"}, {"cartera", {"Y-SPY", "QQQ", "IWM"}}});
    banco.push_back({{"id", "G00004"}, {"mercado", "EURUSD"}});
    // Quotes, slashes and ".." in the name are there for NombresLimpiosEnLaCabeceraYEnElZip, which
    // checks how they are replaced.
    banco.push_back({{"id", "G00005"}, {"mercado", "X"}, {"nombre", "Trivela_\"G5\"/../"}, {"cartera", {"A", "B"}}});
    pruebas::escribir(generador::BANCO(), comun::dumps(banco));
    // G00006 only in the second archive; G00007 in both (the first wins);
    // lines naming them in another field, or damaged, are passed over.
    pruebas::escribir(generador::BASE() / generador::ARCHIVO_PROBADAS,
                      "{\"id\": \"G00009\", \"padre\": \"G00006\"}\n{\"id\": \"G00006\", \"merc\n"
                      "{\"id\": \"G00007\", \"mercado\": \"PRIMERO\"}\n");
    // This archive ends its lines in CRLF and the other in LF, so the look-up has to cope with
    // both.
    pruebas::escribir(
        generador::BASE() / generador::ARCHIVO_SUSPENDIDAS,
        "{\"id\": \"G00007\", \"mercado\": \"SEGUNDO\"}\r\n{\"id\": \"G00006\", \"mercado\": \"GBPUSD\"}\r\n");
  }
};

}  // namespace

TEST(Descargas, UnArchivoConSuCodificacionYSusCabeceras) {
  ConExportadores c;
  struct Caso {
    std::string ruta, id, nombre, cuerpo;
  };
  // The shared end of the expected bodies. It must match the end of the text that archivo()
  // builds, byte for byte.
  const std::string codigo = "\r\nlínea ñ\n";
  const std::vector<Caso> casos = {
      {"/api/mt5", "G00001", "Trivela_G00001_EURUSD.mq5", BOM + "// EURUSD EURUSD" + codigo},
      {"/api/ninja", "G00001", "Trivela_G00001_EURUSD.cs", BOM + "// EURUSD EURUSD" + codigo},
      {"/api/ib", "G00001", "Trivela_G00001_EURUSD.py", "// EURUSD EURUSD" + codigo},
      {"/api/mt5", "G00006", "Trivela_G00006_GBPUSD.mq5", BOM + "// GBPUSD GBPUSD" + codigo},
      {"/api/ninja", "G00007", "Trivela_G00007_PRIMERO.cs", BOM + "// PRIMERO PRIMERO" + codigo},
      // A tested strategy leaves the bank: its robots come from the archive.
      {"/api/ib", "G00007", "Trivela_G00007_PRIMERO.py", "// PRIMERO PRIMERO" + codigo},
  };
  for (const auto& k : casos) {
    SCOPED_TRACE(k.ruta + " " + k.id);
    auto r = c.srv.get(k.ruta + "?id=" + k.id);
    EXPECT_EQ(r.estado, 200);
    EXPECT_EQ(r.cuerpo, k.cuerpo);
    EXPECT_EQ(r.cabecera("Content-Type"), "application/octet-stream");
    // The length counts bytes, not letters, and includes the mark. For G00001 as .mq5 that is 3
    // for the mark, 16 for "// EURUSD EURUSD" and 12 for the rest, 31 in all; the .py file has 28.
    EXPECT_EQ(r.cabecera("Content-Length"), std::to_string(k.cuerpo.size()));
    EXPECT_EQ(r.cabecera("Content-Disposition"), "attachment; filename=\"" + k.nombre + "\"");
    EXPECT_EQ(r.cabecera("Cache-Control"), "");
    EXPECT_EQ(r.cabecera("X-Frame-Options"), "");
  }
}

TEST(Descargas, NoEncontradaYRechazo) {
  ConExportadores c;
  struct Caso {
    std::string objetivo;
    int estado;
    std::string cuerpo;
  };
  // One sentence answers a missing id, an empty one, one in the wrong case and an unknown one.
  const std::string no =
      "Esta estrategia ya no está en el banco ni en el archivo: el buscador la ha sustituido por otra mejor.";
  // "g00001" fails although G00001 is in the bank, so ids are compared with their case. G00004 is
  // found but refused by its exporter, and that answer is a 200 with plain text, not a 404.
  const std::vector<Caso> casos = {
      {"/api/mt5", 404, no},
      {"/api/mt5?id=", 404, no},
      {"/api/ninja?id=g00001", 404, no},
      {"/api/mt5?id=G00008", 404, no},
      {"/api/ib?id=G00008", 404, no},
      {"/api/mt5?id=G00004", 200, "G00004 todavía no se puede exportar: no sirve."},
      {"/api/ib?id=G00004", 200, "G00004 todavía no se puede exportar: no sirve."},
  };
  for (const auto& k : casos) {
    auto r = c.srv.get(k.objetivo);
    EXPECT_EQ(r.estado, k.estado) << k.objetivo;
    EXPECT_EQ(r.cuerpo, k.cuerpo) << k.objetivo;
    EXPECT_EQ(r.cabecera("Content-Type"), "text/plain; charset=utf-8") << k.objetivo;
  }
  // Only the routes' look-ups that found a record reached an exporter.
  EXPECT_EQ(c.vistos, (std::vector<std::string>{"G00004", "G00004"}));
}

TEST(Descargas, CarteraEnUnZipDeflactadoConLaCodificacionDeSuRuta) {
  ConExportadores c;
  struct Caso {
    std::string ruta, nombre, ext;
    bool bom;
  };
  // The name of the zip is built from the id; the MetaTrader route adds nothing to it, while the
  // other two add their platform.
  const std::vector<Caso> casos = {
      {"/api/mt5", "Trivela_G00003_cartera.zip", ".mq5", true},
      {"/api/ninja", "Trivela_G00003_cartera_ninjatrader.zip", ".cs", true},
      {"/api/ib", "Trivela_G00003_cartera_ib.zip", ".py", false},
  };
  for (const auto& k : casos) {
    SCOPED_TRACE(k.ruta);
    // Taken before the request, so the dates in the zip can be compared with it. Rounding to even
    // seconds may put an entry a little before this moment, hence the absolute difference and the
    // margin of 3 seconds.
    const std::time_t antes = std::time(nullptr);
    auto r = c.srv.get(k.ruta + "?id=G00003");
    EXPECT_EQ(r.estado, 200);
    EXPECT_EQ(r.cabecera("Content-Type"), "application/octet-stream");
    EXPECT_EQ(r.cabecera("Content-Length"), std::to_string(r.cuerpo.size()));
    EXPECT_EQ(r.cabecera("Content-Disposition"), "attachment; filename=\"" + k.nombre + "\"");
    auto entradas = pruebas::miembros_zip(r.cuerpo);
    // Fatal on purpose: the loop below indexes three entries.
    ASSERT_EQ(entradas.size(), 3u);
    const std::vector<std::string> mercados = {"Y-SPY", "QQQ", "IWM"};
    for (size_t i = 0; i < 3; ++i) {
      EXPECT_EQ(entradas[i].nombre, "Trivela_G00003_" + mercados[i] + k.ext);
      EXPECT_EQ(entradas[i].metodo, ZIP_CM_DEFLATE);
      // The mark goes inside each member, not in front of the zip. The first market is the
      // record's own and stays Y-SPY; the second changes with the file.
      EXPECT_EQ(entradas[i].contenido, (k.bom ? BOM : "") + "// Y-SPY " + mercados[i] + "\r\nlínea ñ\n");
      // Dated now, in local time (the format keeps even seconds).
      EXPECT_LE(std::abs(static_cast<double>(entradas[i].fecha - antes)), 3.0);
    }
  }
}

TEST(Descargas, NombresLimpiosEnLaCabeceraYEnElZip) {
  ConExportadores c;
  auto r = c.srv.get("/api/ib?id=G00005");
  EXPECT_EQ(r.cabecera("Content-Disposition"), "attachment; filename=\"Trivela_G00005_cartera_ib.zip\"");
  auto entradas = pruebas::miembros_zip(r.cuerpo);
  ASSERT_EQ(entradas.size(), 2u);
  // Each quote and slash becomes one "_" while the dots stay: the name Trivela_"G5"/../ followed
  // by _A.py gives Trivela__G5__..__A.py. Without slashes the member cannot name another folder.
  EXPECT_EQ(entradas[0].nombre, "Trivela__G5__..__A.py");
  EXPECT_EQ(entradas[1].nombre, "Trivela__G5__..__B.py");
  // One file: the name in the header.
  pruebas::escribir(generador::BANCO(), R"([{"id": "G00005", "mercado": "X", "nombre": "a\"b\r\nc/../d"}])");
  r = c.srv.get("/api/mt5?id=G00005");
  // The quote, the CR, the LF and both slashes each become "_". A raw line break would end the
  // header early, and a raw quote would end the file name.
  EXPECT_EQ(r.cabecera("Content-Disposition"), "attachment; filename=\"a_b__c_.._d_X.mq5\"");
}

TEST(Descargas, ExportarReglas) {
  ConExportadores c;
  auto r = c.srv.get("/api/exportar?id=G00099");
  EXPECT_EQ(r.estado, 404);
  // The JSON route answers an unknown id with an empty object and a 404, not with the sentence of
  // the download routes.
  EXPECT_EQ(r.cuerpo, "{}");
  EXPECT_EQ(r.cabecera("Content-Type"), "application/json; charset=utf-8");
  EXPECT_EQ(c.srv.get("/api/exportar?id=../G00001").cuerpo, "{}");
}

// The real exporters behind the three routes: a genome without "filtros" and
// "tp" (none and 0) is exported; a portfolio two of whose markets give one
// file name is refused with a sentence.
TEST(Descargas, ExportadoresRealesGenomaSinFiltrosYCarteraDeNombreRepetido) {
  ServidorDePrueba srv{[](servidor::OpcionesServidor& op) {
    op.servicios.exportadores.mt5 = [](const Json& x) { return llevar_metatrader::exportar(x); };
    op.servicios.exportadores.ninja = [](const Json& x) { return llevar_ninjatrader::exportar(x); };
    op.servicios.exportadores.ib = [](const Json& x) { return llevar_ib::exportar(x); };
  }};
  // "filtros" and "tp" are left out on purpose, so the exporters have to treat them as none and 0.
  const Json gen = {{"fam", "rsi"}, {"p", {14, 30}}, {"stop", 2}, {"salida", "fija"}, {"barras", 24}};
  Json banco = Json::array();
  banco.push_back({{"id", "G00001"}, {"gen", gen}, {"lado", 1}, {"mercado", "EURUSD"}, {"clase", "forex"}, {"tf", "1h"}});
  // "Y-SPY" and "SPY" are different markets, but the name of their file drops the "Y-", so both
  // would be Trivela_G00002_SPY.
  banco.push_back({{"id", "G00002"}, {"gen", gen}, {"lado", -1}, {"mercado", "Y-SPY"}, {"clase", "etf"}, {"tf", "1d"},
                   {"cartera", {"Y-SPY", "SPY"}}});
  pruebas::escribir(generador::BANCO(), comun::dumps(banco));
  struct Caso {
    std::string ruta, plataforma, ext;
  };
  const std::vector<Caso> casos = {{"/api/mt5", "MetaTrader 5", ".mq5"},
                                   {"/api/ninja", "NinjaTrader 8", ".cs"},
                                   {"/api/ib", "Interactive Brokers", ".py"}};
  for (const auto& k : casos) {
    SCOPED_TRACE(k.ruta);
    auto r = srv.get(k.ruta + "?id=G00001");
    EXPECT_EQ(r.estado, 200);
    // The real exporters leave the market out of the name when there is a single file, unlike the
    // fake ones above.
    EXPECT_EQ(r.cabecera("Content-Disposition"), "attachment; filename=\"Trivela_G00001" + k.ext + "\"");
    // 14 is the first value of "p", so finding it in the text shows that the genome reached the
    // exported code.
    EXPECT_NE(r.cuerpo.find("RSI de 14"), std::string::npos);
    r = srv.get(k.ruta + "?id=G00002");
    EXPECT_EQ(r.estado, 200);
    EXPECT_EQ(r.cabecera("Content-Type"), "text/plain; charset=utf-8");
    EXPECT_EQ(r.cuerpo, "G00002 todavía no se puede exportar a " + k.plataforma +
                            ": los mercados «Y-SPY» y «SPY» de la cartera darían el mismo archivo Trivela_G00002_SPY" +
                            k.ext + ".");
  }
}
