// The import of export files into a temporary data folder: names and clashes,
// the order in which a server's clock is settled, rows, messages and errors.
#include <gtest/gtest.h>

#include <map>

#include "comun/latin1.hpp"
#include "pruebas/utf16.hpp"
#include "terminal_falso.hpp"
#include "traer_metatrader/traer_metatrader.hpp"

namespace traer_metatrader {
namespace {

using terminal_falso::Barra;
using Pares = std::vector<std::pair<std::string, std::string>>;

using terminal_falso::utc;

std::string linea(const Barra& b, int64_t t) {
  return std::to_string(t) + "," + comun::py_repr(b.o) + "," + comun::py_repr(b.h) + "," + comun::py_repr(b.l) + "," +
         comun::py_repr(b.c) + "," + std::to_string(b.v) + "\n";
}

class ImportarMt5 : public ::testing::Test {
 protected:
  pruebas::DatosTemporales datos_;
  terminal_falso::CasaFalsa casa_;
  fs::path mql5_ = casa_.terminal();
  std::vector<std::string> pedidos_;
  std::map<std::string, PorReferencia> respuestas_;

  OpcionesImportar op() {
    OpcionesImportar o;
    o.detectar_referencia = [this](std::span<const int64_t>, std::span<const double>, std::string_view par) {
      pedidos_.emplace_back(par);
      const auto r = respuestas_.find(std::string(par));
      return r == respuestas_.end() ? std::nullopt : std::optional<PorReferencia>(r->second);
    };
    return o;
  }
  fs::path exporta(const std::string& nombre, const std::string& sim, const std::string& srv, const std::string& tf,
                   const std::vector<Barra>& barras, const terminal_falso::Reloj& reloj = terminal_falso::reloj_fijo(0),
                   const std::string& ruta = "") {
    Pares pares = {{"simbolo", sim}, {"servidor", srv}, {"tf", tf}};
    if (!ruta.empty()) pares.emplace_back("ruta", ruta);
    return terminal_falso::exportar(mql5_, nombre, pares, barras, reloj);
  }
  // A few days of hourly bars: too few week opens to settle a clock.
  static std::vector<Barra> pocas(size_t n = 30) { return terminal_falso::horas(utc(2025, 1, 6), n); }
  static Json leer(const fs::path& p) { return comun::leer_json_o(p, nullptr); }
};

TEST_F(ImportarMt5, NombresPorTemporalidad) {
  const auto barras = pocas();
  const auto reloj = terminal_falso::reloj_fijo(2);
  const std::vector<fs::path> rutas = {exporta("a.csv", "us30.cash", "Srv", "H1", barras, reloj),
                                       exporta("b.csv", "us30.cash", "Srv", "D1", barras, reloj),
                                       exporta("c.csv", "us30.cash", "Srv", "M5", barras, reloj)};
  const Json manual = {{"Srv", {{"desfase", 2}, {"regla", "europa"}}}};
  const Importacion r = importar(rutas, manual, op());
  EXPECT_TRUE(r.ok);
  EXPECT_EQ(r.mensaje,
            "3 de 3 archivos importados. Srv: GMT+2 en invierno, con horario de verano europeo (elegido a mano)");
  const fs::path h1 = rutas::MERCADOS() / "indice_US30.CASH.csv";
  ASSERT_TRUE(fs::exists(h1));
  EXPECT_TRUE(fs::exists(rutas::MERCADOS() / "indice_Y-US30.CASH.csv"));
  EXPECT_TRUE(fs::exists(rutas::MINUTOS() / "indice_US30.CASH_5m.csv"));
  // UTC times, prices as exported, the volume as an integer.
  EXPECT_EQ(pruebas::leer(h1).substr(0, linea(barras[0], barras[0].t).size()), linea(barras[0], barras[0].t));
  // A daily bar keeps its server date at 00:00.
  EXPECT_EQ(pruebas::leer(rutas::MERCADOS() / "indice_Y-US30.CASH.csv").substr(0, 11),
            std::to_string(utc(2025, 1, 6)) + ",");
  EXPECT_EQ(r.detalle[0].json(), (Json{{"simbolo", "US30.CASH"},
                                       {"tf", "1h"},
                                       {"clase", "indice"},
                                       {"ok", true},
                                       {"velas", 30},
                                       {"desde", "2025-01-06"},
                                       {"hasta", "2025-01-07"}}));
  EXPECT_EQ(leer(SERVIDORES()), (Json{{"Srv", {{"desfase", 2}, {"regla", "europa"}, {"auto", false}}}}));
  EXPECT_EQ(leer(FUENTES())["indice_Y-US30.CASH"],
            (Json{{"fuente", "mt5"}, {"servidor", "Srv"}, {"simbolo_bróker", "us30.cash"}}));
  EXPECT_EQ(leer(FUENTES()).size(), 3u);
}

TEST_F(ImportarMt5, ChoquesConOtrasFuentes) {
  pruebas::escribir(rutas::MERCADOS() / "forex_EURUSD.csv", "1,1,1,1,1,1\n");
  pruebas::escribir(rutas::MERCADOS() / "accion_ABCDEFGHIJKLMNOPQRST.csv", "1,1,1,1,1,1\n");
  const Json manual = {{"A", {{"desfase", 0}, {"regla", "ninguno"}}}, {"B", {{"desfase", 0}, {"regla", "ninguno"}}}};
  auto r = importar(
      {exporta("e.csv", "EURUSD", "A", "H1", pocas(30)), exporta("l.csv", "abcdefghijklmnopqrst", "A", "H1", pocas(5))},
      manual, op());
  EXPECT_EQ(r.detalle[0].simbolo, "EURUSD-MT5");
  EXPECT_EQ(r.detalle[1].simbolo, "ABCDEFGHIJKLMNOP-MT5");
  const fs::path mt5 = rutas::MERCADOS() / "forex_EURUSD-MT5.csv";
  EXPECT_TRUE(fs::exists(rutas::MERCADOS() / "accion_ABCDEFGHIJKLMNOP-MT5.csv"));
  EXPECT_EQ(pruebas::leer(rutas::MERCADOS() / "forex_EURUSD.csv"), "1,1,1,1,1,1\n");

  // The same server again: its file is replaced whole.
  const auto menos = terminal_falso::horas(utc(2025, 2, 3), 4);
  r = importar({exporta("e.csv", "EURUSD", "A", "H1", menos)}, nullptr, op());
  EXPECT_EQ(r.detalle[0].json()["velas"], 4);
  EXPECT_EQ(pruebas::leer(mt5), linea(menos[0], menos[0].t) + linea(menos[1], menos[1].t) +
                                    linea(menos[2], menos[2].t) + linea(menos[3], menos[3].t));

  // A third server finds the suffixed name held by the second: refused, counted.
  const std::string antes = pruebas::leer(mt5);
  r = importar({exporta("e.csv", "EURUSD", "B", "H1", pocas(30))}, manual, op());
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.detalle[0].json(),
            (Json{{"simbolo", "EURUSD"}, {"tf", "1h"}, {"ok", false}, {"texto", "nombre ocupado por otra fuente"}}));
  EXPECT_TRUE(r.mensaje.starts_with("0 de 1 archivos importados. B: GMT+0")) << r.mensaje;
  EXPECT_EQ(pruebas::leer(mt5), antes);
  EXPECT_EQ(leer(FUENTES())["forex_EURUSD-MT5"]["servidor"], "A");
}

TEST_F(ImportarMt5, PrecedenciaDeLaHora) {
  const Json manual_s = {{"desfase", 3}, {"regla", "europa"}, {"auto", false}};
  const Json referencia = {{"desfase", 2}, {"regla", "eeuu"},        {"correlacion", 0.9},
                           {"auto", true}, {"metodo", "referencia"}, {"referencia", "EURUSD.r"}};
  const Json apertura_vieja = {
      {"desfase", 4}, {"regla", "ninguno"}, {"auto", true}, {"metodo", "apertura"}, {"referencia", "EURUSD.r"}};
  const Json apertura_nueva = {
      {"desfase", 2}, {"regla", "eeuu"}, {"auto", true}, {"metodo", "apertura"}, {"referencia", "EURUSD.r"}};
  const Json nueva_ref = {{"desfase", 1}, {"regla", "europa"},      {"correlacion", 0.3},
                          {"auto", true}, {"metodo", "referencia"}, {"referencia", "EURUSD.r"}};
  const PorReferencia justa{1, "europa", 0.30, 0.03};
  struct Caso {
    const char* que;
    Json guardado;
    Json manual;
    std::optional<PorReferencia> respuesta;
    bool semanas;  // the file has enough week opens to settle the clock
    Json esperado;
    size_t comparaciones;
  } casos[] = {
      {"manual ahora",
       referencia,
       {{"S", {{"desfase", 5}, {"regla", "ninguno"}}}},
       justa,
       true,
       {{"desfase", 5}, {"regla", "ninguno"}, {"auto", false}},
       0},
      {"manual guardado", manual_s, nullptr, justa, true, manual_s, 0},
      {"referencia guardada", referencia, nullptr, justa, true, referencia, 0},
      {"manual con desfase no entero",
       manual_s,
       {{"S", {{"desfase", 2.5}, {"regla", "eeuu"}}}},
       justa,
       true,
       manual_s,
       0},
      {"referencia nueva", nullptr, nullptr, justa, true, nueva_ref, 1},
      {"correlacion 0.29", nullptr, nullptr, PorReferencia{1, "europa", 0.29, 0.2}, true, apertura_nueva, 1},
      {"margen 0.029", nullptr, nullptr, PorReferencia{1, "europa", 0.5, 0.029}, false, nullptr, 1},
      {"apertura guardada y referencia", apertura_vieja, nullptr, justa, true, nueva_ref, 1},
      {"apertura guardada", apertura_vieja, nullptr, std::nullopt, true, apertura_vieja, 1},
      {"apertura nueva", nullptr, nullptr, std::nullopt, true, apertura_nueva, 1},
      {"ninguna", nullptr, nullptr, std::nullopt, false, nullptr, 1},
  };
  const auto semanal = terminal_falso::semanas(utc(2025, 1, 1), utc(2025, 6, 30), 17);
  for (const Caso& c : casos) {
    fs::remove(SERVIDORES());
    if (!c.guardado.is_null()) _guardar(SERVIDORES(), {{"S", c.guardado}});
    respuestas_.clear();
    pedidos_.clear();
    if (c.respuesta) respuestas_["EURUSDT"] = *c.respuesta;
    const auto ruta = exporta("e.csv", "EURUSD.r", "S", "H1", c.semanas ? semanal : pocas(),
                              terminal_falso::reloj_servidor(2, "eeuu"), "Forex\\Majors");
    const Importacion r = importar({ruta}, c.manual, op());
    const Json s = leer(SERVIDORES());
    EXPECT_EQ(s.contains("S") ? s["S"] : Json(), c.esperado) << c.que;
    EXPECT_EQ(pedidos_.size(), c.comparaciones) << c.que;
    EXPECT_EQ(r.ok, !c.esperado.is_null()) << c.que;
  }
}

TEST_F(ImportarMt5, ReferenciasEnSuOrden) {
  respuestas_["EURUSDT"] = {0, "ninguno", 0.1, 0.5};
  respuestas_["PAXGUSDT"] = {3, "eeuu", 0.8, 0.2};
  const Json manual = {{"Otro", {{"desfase", -3}, {"regla", "ninguno"}}}};
  importar({exporta("x.csv", "XAUUSD", "S", "H1", pocas()), exporta("e.csv", "EURUSD", "S", "H1", pocas())}, manual,
           op());
  EXPECT_EQ(pedidos_, (std::vector<std::string>{"EURUSDT", "PAXGUSDT"}));
  const Json s = leer(SERVIDORES());
  EXPECT_EQ(s["S"]["referencia"], "XAUUSD");
  EXPECT_EQ(s["S"]["desfase"], 3);
  // A choice for a server without files is kept all the same.
  EXPECT_EQ(s["Otro"], (Json{{"desfase", -3}, {"regla", "ninguno"}, {"auto", false}}));
}

// Another writer (an Interactive Brokers download, a second import) changes
// both files while the clocks are being found: its keys survive.
TEST_F(ImportarMt5, OtroEscritorALaVez) {
  OpcionesImportar o;
  o.detectar_referencia = [](std::span<const int64_t>, std::span<const double>, std::string_view) {
    _guardar(FUENTES(), {{"indice_ES-IB", {{"fuente", "ib"}, {"conId", 7}, {"tipo", "CONTFUT"}}}});
    _guardar(SERVIDORES(), {{"Otro", {{"desfase", 1}, {"regla", "ninguno"}, {"auto", false}}}});
    return std::optional<PorReferencia>(PorReferencia{2, "europa", 0.9, 0.1});
  };
  EXPECT_TRUE(importar({exporta("e.csv", "EURUSD", "S", "H1", pocas())}, nullptr, o).ok);
  EXPECT_EQ(leer(FUENTES()).size(), 2u);
  EXPECT_EQ(leer(FUENTES())["indice_ES-IB"]["conId"], 7);
  EXPECT_EQ(leer(SERVIDORES())["Otro"]["desfase"], 1);
  EXPECT_EQ(leer(SERVIDORES())["S"]["metodo"], "referencia");
}

TEST_F(ImportarMt5, ServidoresSinHora) {
  auto r = importar({exporta("a.csv", "GBPUSD", "S1", "H1", pocas()), exporta("b.csv", "GBPUSD", "S1", "D1", pocas()),
                     exporta("c.csv", "AAPL", "S2", "H1", pocas())},
                    nullptr, op());
  EXPECT_TRUE(r.ok);
  EXPECT_EQ(
      r.mensaje,
      "1 de 3 archivos importados. S1: sin averiguar · S2: sin averiguar. No se pudo averiguar la hora de S1, S2: "
      "exporta también un par de divisas (por ejemplo EURUSD en H1) o elígela a mano.");
  EXPECT_EQ(r.detalle[0].json(),
            (Json{{"simbolo", "GBPUSD"}, {"tf", "1h"}, {"ok", false}, {"texto", "hora del servidor sin averiguar"}}));
  EXPECT_TRUE(r.detalle[1].ok);
  EXPECT_FALSE(fs::exists(rutas::MERCADOS() / "forex_GBPUSD.csv"));
  EXPECT_TRUE(fs::exists(rutas::MERCADOS() / "forex_Y-GBPUSD.csv"));

  r = importar({exporta("a.csv", "GBPUSD", "S1", "H1", pocas()), exporta("c.csv", "AAPL", "S2", "H1", pocas())},
               nullptr, op());
  EXPECT_FALSE(r.ok);
  EXPECT_TRUE(r.mensaje.starts_with("0 de 2 archivos importados.")) << r.mensaje;
  EXPECT_EQ(r.detalle.size(), 2u);
}

// A reference export beside the chosen file settles the server against the
// archive stand-in; it is neither written nor counted.
TEST_F(ImportarMt5, ExportacionDeReferencia) {
  pruebas::FuenteFalsa fuente;
  const auto barras = terminal_falso::semanas(utc(2025, 1, 1), utc(2026, 11, 20), 17, 3);
  terminal_falso::servir_binance(fuente, "EURUSDT", barras);
  const auto reloj = terminal_falso::reloj_servidor(2, "eeuu");
  exporta("_ref_EURUSD_H1.csv", "EURUSD", "S3", "H1", barras, reloj);
  const Importacion r = importar({exporta("g.csv", "GBPUSD", "S3", "H1", pocas(), reloj)});
  EXPECT_TRUE(r.ok);
  EXPECT_EQ(r.mensaje,
            "1 de 1 archivos importados. S3: GMT+2 en invierno, con horario de verano de EE. UU. "
            "(averiguado comparando con Binance)");
  EXPECT_EQ(r.detalle.size(), 1u);
  EXPECT_FALSE(fs::exists(rutas::MERCADOS() / "forex_EURUSD.csv"));
  EXPECT_EQ(leer(SERVIDORES())["S3"]["metodo"], "referencia");
}

TEST_F(ImportarMt5, FilasQueSeQuedan) {
  const auto escribir = [&](const std::string& nombre, const std::string& cuerpo) {
    const fs::path p = mql5_ / "Files" / "Trivela" / nombre;
    pruebas::escribir(p, "#TV1 simbolo=" + nombre.substr(0, 6) + " servidor=S tf=H1\r\n" + cuerpo);
    return p;
  };
  const Json manual = {{"S", {{"desfase", 1}, {"regla", "ninguno"}}}};
  // Out of order, a repeated time (the first stays), a zero and a missing
  // price, a blank line, columns in another order with one more.
  const auto p = escribir("GBPUSD.csv",
                          "close,time,open,high,low,volume,spread\r\n"
                          "1.5,10800,1.5,1.6,1.4,7,2\r\n"
                          "1.25,7200,1.25,1.3,1.2,5,2\r\n"
                          "9,10800,9,9,9,9,2\r\n"
                          "0,14400,1,1,1,1,2\r\n"
                          "\r\n"
                          "1,18000,,1,1,1,2\r\n");
  // Every row dropped.
  const auto q = escribir("USDJPY.csv", "time,open,high,low,close,volume\n3600,0,0,0,0,1\n");
  // Old line ends ("\r" alone) and no end after the last row.
  const auto c = escribir("AUDUSD.csv", "time,open,high,low,close,volume\r3600,1,1,1,1,1\r7200,2,2,2,2.5,2");
  const Importacion r = importar({p, q, c}, manual, op());
  // A column with one decimal value is written as decimals throughout.
  EXPECT_EQ(pruebas::leer(rutas::MERCADOS() / "forex_AUDUSD.csv"), "0,1,1,1,1.0,1\n3600,2,2,2,2.5,2\n");
  EXPECT_EQ(pruebas::leer(rutas::MERCADOS() / "forex_GBPUSD.csv"),
            "3600,1.25,1.3,1.2,1.25,5\n7200,1.5,1.6,1.4,1.5,7\n");
  EXPECT_EQ(pruebas::leer(rutas::MERCADOS() / "forex_USDJPY.csv"), "");
  EXPECT_EQ(r.detalle[1].json(), (Json{{"simbolo", "USDJPY"},
                                       {"tf", "1h"},
                                       {"clase", "forex"},
                                       {"ok", true},
                                       {"velas", 0},
                                       {"desde", "—"},
                                       {"hasta", "—"}}));
  EXPECT_TRUE(r.mensaje.starts_with("3 de 3")) << r.mensaje;
}

TEST_F(ImportarMt5, Errores) {
  // Nothing to import: nothing written.
  pruebas::escribir(mql5_ / "Files" / "Trivela" / "otro.csv", "time,open\n1,2\n");
  for (const std::vector<fs::path>& rutas : {std::vector<fs::path>{}, {mql5_ / "Files" / "Trivela" / "otro.csv"}}) {
    const Importacion r = importar(rutas, nullptr, op());
    EXPECT_EQ(std::tie(r.ok, r.mensaje),
              std::make_tuple(false, std::string("No hay archivos del script de Trivela para importar.")));
    EXPECT_TRUE(r.detalle.empty());
  }
  EXPECT_FALSE(fs::exists(SERVIDORES()));

  // A body that does not read, a missing column, a header without a symbol,
  // a records file that does not parse: an error before anything is written.
  const Json manual = {{"S", {{"desfase", 0}, {"regla", "ninguno"}}}};
  const fs::path bien = exporta("bien.csv", "EURUSD", "S", "H1", pocas());
  const fs::path t = mql5_ / "Files" / "Trivela";
  pruebas::escribir(t / "m1.csv",
                    "#TV1 simbolo=GBPUSD servidor=S tf=H1\ntime,open,high,low,close,volume\n1,1,1,x,1,1\n");
  pruebas::escribir(t / "m2.csv", "#TV1 simbolo=GBPUSD servidor=S tf=H1\ntime,open,high,low,volume\n1,1,1,1,1\n");
  pruebas::escribir(t / "m3.csv", "#TV1 servidor=S tf=H1\ntime,open,high,low,close,volume\n1,1,1,1,1,1\n");
  pruebas::escribir(t / "m4.csv",
                    "#TV1 simbolo=GBPUSD servidor=S tf=H1\ntime,open,high,low,close,volume\n1.5,1,1,1,1,1\n");
  for (const char* malo : {"m1.csv", "m2.csv", "m3.csv", "m4.csv"})
    EXPECT_THROW(importar({bien, t / malo}, manual, op()), comun::ErrorPy) << malo;
  EXPECT_FALSE(fs::exists(SERVIDORES()));
  pruebas::escribir(SERVIDORES(), "{roto");
  EXPECT_THROW(importar({bien}, manual, op()), comun::ErrorPy);
  EXPECT_EQ(pruebas::leer(SERVIDORES()), "{roto");
  EXPECT_FALSE(fs::exists(rutas::MERCADOS() / "forex_EURUSD.csv"));
  EXPECT_FALSE(fs::exists(FUENTES()));
  fs::remove(SERVIDORES());
  pruebas::escribir(FUENTES(), "[1, 2");
  EXPECT_THROW(importar({bien}, manual, op()), comun::ErrorPy);
  EXPECT_FALSE(fs::exists(SERVIDORES()));
  EXPECT_EQ(pruebas::leer(FUENTES()), "[1, 2");

  // The second candle file cannot be written (a folder holds its name): the
  // first stays with its origin, and the clocks are saved.
  const Json ib = {{"fuente", "ib"}, {"conId", 1}, {"tipo", "STK"}};
  _guardar(FUENTES(), {{"forex_GBPUSD", {{"fuente", "mt5"}, {"servidor", "S"}, {"simbolo_bróker", "GBPUSD"}}},
                       {"accion_SPY", ib}});
  fs::create_directories(rutas::MERCADOS() / "forex_GBPUSD.csv");
  EXPECT_ANY_THROW(importar({bien, exporta("g.csv", "GBPUSD", "S", "H1", pocas())}, manual, op()));
  EXPECT_TRUE(fs::exists(rutas::MERCADOS() / "forex_EURUSD.csv"));
  const Json f = leer(FUENTES());
  EXPECT_EQ(f["forex_EURUSD"]["servidor"], "S");
  EXPECT_EQ(f["accion_SPY"], ib);
  EXPECT_EQ(leer(SERVIDORES())["S"]["desfase"], 0);
}

// An export file saved again by an editor, as UTF-16 or as UTF-8 with its
// mark, imports as the file the script wrote.
TEST_F(ImportarMt5, ArchivosGuardadosComoUtf16OUtf8ConMarca) {
  const Json manual = {{"Br\u00f3ker", {{"desfase", 0}, {"regla", "ninguno"}}}};
  const fs::path plano = exporta("plano.csv", "EURUSD", "Br\xF3ker", "H1", pocas());
  const Importacion base = importar({plano}, manual, op());
  ASSERT_TRUE(base.ok) << base.mensaje;
  const fs::path velas = rutas::MERCADOS() / "forex_EURUSD.csv";
  const std::string esperado = pruebas::leer(velas);
  const std::string latin1 = pruebas::leer(plano);
  for (const auto& [caso, bytes] : std::vector<std::pair<std::string, std::string>>{
           {"UTF-16 LE", pruebas::utf16(latin1, false)},
           {"UTF-16 BE", pruebas::utf16(latin1, true)},
           {"UTF-8 with its mark", "\xEF\xBB\xBF" + comun::latin1_a_utf8(latin1)}}) {
    SCOPED_TRACE(caso);
    fs::remove(velas);
    const fs::path p = mql5_ / "Files" / "Trivela" / "otro.csv";
    pruebas::escribir(p, bytes);
    ASSERT_EQ(cabecera(p), cabecera(plano));
    const Importacion r = importar({p}, manual, op());
    EXPECT_EQ(r.mensaje, base.mensaje);
    EXPECT_EQ(pruebas::leer(velas), esperado);
  }
}

TEST_F(ImportarMt5, SimboloVacioYAnosFueraDeLoQueSeLeeSeRechazanConSuMotivo) {
  const Json manual = {{"S", {{"desfase", 0}, {"regla", "ninguno"}}}};
  std::vector<Barra> viejas = pocas(5);
  viejas[0].t = utc(1899, 12, 29);
  std::vector<Barra> futuras = pocas(5);
  futuras[4].t = utc(2150, 1, 1);
  const Importacion r = importar({exporta("a.csv", "###", "S", "H1", pocas()), exporta("b.csv", "OLD", "S", "H1", viejas),
                                  exporta("c.csv", "NEW", "S", "D1", futuras), exporta("d.csv", "GBPUSD", "S", "H1", pocas())},
                                 manual, op());
  EXPECT_TRUE(r.ok);
  EXPECT_EQ(r.mensaje,
            "1 de 4 archivos importados. S: GMT+0 en invierno, sin cambio de hora (elegido a mano). "
            "No se importó ### (1h): el símbolo no tiene letras ni cifras con que nombrar el archivo. "
            "No se importó OLD (1h): tiene velas de 1899-12-29, fuera de los años 1900 a 2149 que el programa lee. "
            "No se importó NEW (1d): tiene velas de 2150-01-01, fuera de los años 1900 a 2149 que el programa lee.");
  EXPECT_EQ(r.detalle[0].json(), (Json{{"simbolo", "###"},
                                       {"tf", "1h"},
                                       {"ok", false},
                                       {"texto", "el símbolo no tiene letras ni cifras con que nombrar el archivo"}}));
  std::vector<std::string> nombres;
  for (const auto& e : fs::directory_iterator(rutas::MERCADOS())) nombres.push_back(e.path().filename().string());
  EXPECT_EQ(nombres, std::vector<std::string>{"forex_GBPUSD.csv"});
  EXPECT_EQ(leer(FUENTES()).size(), 1u);
}

}  // namespace
}  // namespace traer_metatrader
