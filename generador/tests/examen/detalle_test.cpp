// Strategy detail, rule export and the steps after an approved exam, on a
// temporary data folder with fixture bank files and candle files.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "generador/generador.hpp"
#include "generador/interno.hpp"
#include "pruebas/mercados.hpp"
#include "pruebas/pruebas.hpp"
#include "rutas/rutas.hpp"

namespace generador {
namespace {

using comun::Json;
using namespace generador::interno;

// Returns the keys in the order the object holds them, so the comparisons against a list check the
// order of the fields as well as their presence.
std::vector<std::string> claves(const Json& m) {
  std::vector<std::string> r;
  for (const auto& [k, _] : m.items()) r.push_back(k);
  return r;
}

// A missing file yields a marker text instead of an exception, so a comparison fails with a
// readable difference.
std::string texto_de(const fs::path& p) { return comun::leer_texto(p).value_or("<sin archivo>"); }

// A record to export: a daily forex market, short, risk-sized, with one filter.
Json registro(const std::string& id) {
  // The id is pasted into the JSON text unescaped, so it must not contain quotes or backslashes.
  // The record carries "nota", which the exported file leaves out, and lacks "reglas", "examen"
  // and "estres", which the tests add or expect as null.
  return comun::loads(R"({"id": ")" + id + R"(", "mercado": "Y-EURUSD", "clase": "forex", "tf": "1d", "lado": -1,
    "gen": {"fam": "rsi", "p": [14, 30], "filtros": [{"t": "tendencia", "sobre": false, "n": 50, "tf": "4h"}],
            "stop": 2, "barras": 24, "salida": "fija", "tp": 1.5, "be": 0, "sesion": false},
    "tamano": "riesgo", "riesgo_pct": 0.5, "nota": 1.5,
    "eleccion": {"ops": 45, "anual": 12.0, "pf": 1.52, "caida": -8.5},
    "ciegas": {"ops": 12, "anual": -3.25, "caida": -11.0}, "corte": "2024-01-01"})");
}

class Carpeta : public ::testing::Test {
 protected:
  // Replaces the whole bank file, so a second call within a test drops the earlier records.
  void banco(const Json& b) { escribir(BANCO(), b); }
  // Writes one record per line, each closed by a newline, and overwrites any archive of that name
  // in the temporary folder.
  void archivo(const char* nombre, const std::vector<Json>& lineas) {
    std::string s;
    for (const auto& l : lineas) s += comun::dumps(l) + "\n";
    pruebas::escribir(BASE() / nombre, s);
  }
  pruebas::DatosTemporales datos_;
};

// ---------------------------------------------------------------------------
// Export.

TEST_F(Carpeta, ExportaLaHojaYElRegistroDelBanco) {
  Json b = registro("G00001");
  b["reglas"] = {{"entrada", "x"}};
  banco(Json::array({b}));
  // The same id in an archive loses against the bank record.
  Json viejo = registro("G00001");
  // A different market tells the two records apart: had the archive won, both the sheet and the
  // JSON would show GBPUSD.
  viejo["mercado"] = "GBPUSD";
  archivo(ARCHIVO_PROBADAS, {viejo});

  const Json r = exportar("G00001");
  ASSERT_TRUE(r.is_object());
  EXPECT_EQ(claves(r), (std::vector<std::string>{"ok", "texto", "ruta"}));
  const std::string dorado = texto_de(pruebas::fuente("generador/tests/examen/dorado/exportar_G00001.txt"));
  EXPECT_EQ(r["texto"], dorado);
  EXPECT_EQ(texto_de(EXPORTADAS() / "G00001.txt"), dorado);
  // Two files are written, but the returned path is that of the JSON file, not of the text sheet.
  EXPECT_EQ(r["ruta"], (EXPORTADAS() / "G00001.json").string());
  EXPECT_EQ(EXPORTADAS(), rutas::USUARIO() / "exportadas");

  const Json j = comun::loads(texto_de(EXPORTADAS() / "G00001.json"));
  // The exported fields are a fixed list in a fixed order. Those the record lacks are written as
  // null instead of being left out, as the exam and stress checks below show.
  EXPECT_EQ(claves(j), (std::vector<std::string>{"id", "mercado", "clase", "tf", "lado", "gen", "reglas", "tamano",
                                                 "riesgo_pct", "eleccion", "ciegas", "examen", "estres", "corte"}));
  EXPECT_EQ(j["mercado"], "Y-EURUSD");
  EXPECT_EQ(j["reglas"], b["reglas"]);
  EXPECT_TRUE(j["examen"].is_null());
  EXPECT_TRUE(j["estres"].is_null());
}

TEST_F(Carpeta, HojaDeUnaCompraSinFiltrosNiRiesgo) {
  Json b = registro("G00002");
  b["lado"] = 1;
  b["mercado"] = "NVDA";
  b["gen"]["filtros"] = Json::array();
  // Without "riesgo_pct" the sheet must fall back to 1 %, not to the 0.5 of the usual record.
  b.erase("riesgo_pct");
  banco(Json::array({b}));
  std::string t = exportar("G00002")["texto"];
  EXPECT_NE(t.find("Estrategia G00002 · NVDA 1d · compras\n"), std::string::npos) << t;
  EXPECT_NE(t.find("sube por encima de 30\nSalida: "), std::string::npos) << t;  // no filter line
  EXPECT_NE(t.find("Tamaño: riesgo del 1 % por"), std::string::npos) << t;

  b["tamano"] = "capital";
  banco(Json::array({b}));
  t = exportar("G00002")["texto"];
  EXPECT_NE(t.find("Tamaño: todo el capital, sin apalancamiento\n"), std::string::npos) << t;
}

TEST_F(Carpeta, IdSoloEnElArchivoDeSuspendidas) {
  banco(Json::array({registro("G00009")}));
  // A tested-archive line that names the id in another field is decoded and skipped.
  Json otro = registro("G00007");
  otro["padre"] = "G00005";
  archivo(ARCHIVO_PROBADAS, {otro});
  Json susp = registro("G00005");
  susp["mercado"] = "USDJPY";
  // The wanted record comes second, so the search has to go past a line that does not match. Its
  // changed market proves that the exported record came from this archive.
  archivo(ARCHIVO_SUSPENDIDAS, {registro("G00004"), susp});

  const Json r = exportar("G00005");
  ASSERT_TRUE(r.is_object());
  EXPECT_TRUE(r["texto"].get<std::string>().starts_with("Estrategia G00005 · USDJPY 1d · ventas en corto\n"));
  EXPECT_EQ(comun::loads(texto_de(EXPORTADAS() / "G00005.json"))["mercado"], "USDJPY");
}

TEST_F(Carpeta, IdDesconocidoOMalFormadoNoCreaNada) {
  banco(Json::array({registro("G00001")}));
  archivo(ARCHIVO_SUSPENDIDAS, {registro("G00002")});
  // G00003 is well formed but unknown. The others break the form of an id: empty, no digits, path
  // parts around an id that does exist, and a lower-case letter. All give null rather than an
  // exception.
  for (const std::string id : {"G00003", "", "G", "../G00001", "G00001/../x", "g00001"})
    EXPECT_TRUE(exportar(id).is_null()) << id;
  // The export folder must not appear either, so the record has to be found before anything is
  // created on disk.
  EXPECT_FALSE(fs::exists(EXPORTADAS()));
}

TEST_F(Carpeta, ErroresDelRegistroLleganAlLlamador) {
  Json sin_gen = registro("G00001");
  sin_gen.erase("gen");
  Json eleccion_mala = registro("G00002");
  eleccion_mala["eleccion"] = 3;
  banco(Json::array({sin_gen, eleccion_mala}));
  // Written as raw text because archivo() can only produce valid JSON. The broken line contains
  // the requested id, and the decoding error must reach the caller instead of passing for an
  // unknown id.
  pruebas::escribir(BASE() / ARCHIVO_PROBADAS, "{\"id\": \"G00003\", roto\n");
  EXPECT_THROW(exportar("G00001"), comun::ErrorPy);
  EXPECT_THROW(exportar("G00002"), comun::ErrorPy);
  EXPECT_THROW(exportar("G00003"), std::exception);
}

// ---------------------------------------------------------------------------
// Pieces of the detail over plain trades.

constexpr std::int64_t HORA = 3600LL * 1'000'000'000;
// Times are nanoseconds in 64 bits: about 1.7e18 here, against a limit of about 9.2e18.
constexpr std::int64_t ENERO_2024 = 1704067200LL * 1'000'000'000;  // 2024-01-01 00:00 UTC

// Trades a day apart, each exiting 5 hours after its signal.
std::vector<motor::Operacion> ops(const std::vector<double>& r, std::int64_t desde = ENERO_2024) {
  std::vector<motor::Operacion> o;
  for (std::size_t i = 0; i < r.size(); ++i) {
    // The braces zero every field that is not set below, so the results do not depend on leftover
    // memory.
    motor::Operacion x{};
    // For i = 1 from the default start this is 2 January 00:00, with the exit at 05:00 the same
    // day.
    x.entrada = desde + static_cast<std::int64_t>(i) * 24 * HORA;
    x.salida = x.entrada + 5 * HORA;
    x.neto = r[i];
    x.lado = 1;
    o.push_back(x);
  }
  return o;
}

TEST(PiezasDetalle, FilasDeOperaciones) {
  auto o = ops({0.012345, -0.02});
  o[1].lado = -1;
  // A signal exactly at the blind start is blind.
  const Json f = _filas(o, o[1].entrada);
  // Returns turn from fractions into percentages with three decimals, so 0.012345 reads 1.234. The
  // rows built here have neither prices nor "R"; the full detail shows those after these five
  // fields.
  EXPECT_EQ(comun::dumps(f), R"([{"entrada": "2024-01-01 00:00", "salida": "2024-01-01 05:00", "lado": "Compra", )"
                             R"("r": 1.234, "ciegas": false}, {"entrada": "2024-01-02 00:00", )"
                             R"("salida": "2024-01-02 05:00", "lado": "Venta", "r": -2.0, "ciegas": true}])");
}

// There are at most six windows, and one per trade when there are fewer than six. The remainder
// goes one by one to the first windows: 13 = 6 * 2 + 1 makes the first one 3, and 401 = 6 * 66 + 5
// makes the first five 67.
TEST(PiezasDetalle, VentanasPorNumeroDeOperaciones) {
  struct Caso {
    std::size_t n;
    std::vector<int> tamanos;
  };
  for (const Caso& c : {Caso{1, {1}}, Caso{2, {1, 1}}, Caso{6, {1, 1, 1, 1, 1, 1}}, Caso{13, {3, 2, 2, 2, 2, 2}},
                        Caso{401, {67, 67, 67, 67, 67, 66}}}) {
    const Json v = _ventanas(ops(std::vector<double>(c.n, 0.01)));
    std::vector<int> t;
    for (const auto& w : v) t.push_back(w["n"]);
    EXPECT_EQ(t, c.tamanos) << c.n;
  }
  const Json v = _ventanas(ops({0.1, -0.1, 0.2}));
  EXPECT_EQ(comun::dumps(v[0]), R"({"n": 1, "desde": "2024-01-01", "hasta": "2024-01-01", "r": 10.0})");
  EXPECT_EQ(v[2]["desde"], "2024-01-03");
}

TEST(PiezasDetalle, CurvaDeCaidaMuestreada) {
  // A first loss is no drawdown: the start is no peak.
  EXPECT_EQ(comun::dumps(_caida(std::vector<double>{-0.1, 0.05, -0.5, 1.0})), "[0.0, 0.0, -50.0, 0.0]");
  EXPECT_EQ(comun::dumps(_caida(std::vector<double>{0.2})), "[0.0]");
  std::vector<double> r(1000, 0.001);
  r.back() = -0.5;  // only the last trade shows a drawdown
  const Json c = _caida(r);
  // A thousand trades are thinned to 160 points, and the sample has to include the very last
  // trade: the final loss shows in point 159 and not yet in point 158.
  ASSERT_EQ(c.size(), 160u);
  EXPECT_EQ(c[0], 0.0);
  EXPECT_EQ(c[158], 0.0);
  EXPECT_EQ(c[159], -50.0);
}

// The start is 30 January 20:00, so the exits fall on 31 January, 1 February and 2 February at
// 01:00. Months go by exit time, and their returns compound: two trades of 10 % make 1.1 * 1.1 - 1
// = 21 %.
TEST(PiezasDetalle, MesesDeSalida) {
  // The second trade enters on 31 January and exits on 1 February.
  const Json m = _meses(ops({0.1, 0.1, 0.1}, ENERO_2024 + 29 * 24 * HORA + 20 * HORA));
  EXPECT_EQ(comun::dumps(m), R"({"2024-01": 10.0, "2024-02": 21.0})");
}

TEST(PiezasDetalle, MontecarloDeUnaOperacionYPerdidaTotal) {
  // A fixed seed makes the draws repeatable. Both calls share the generator, so the second one
  // goes on from where the first left it.
  comun::Azar g(7);
  const Json uno = _montecarlo(std::vector<double>{0.05}, 1.0, g);
  // With a single winning trade no reordering can produce a drawdown, hence zero at every
  // percentile.
  EXPECT_EQ(comun::dumps(uno["caida"]), R"({"5": 0.0, "50": 0.0, "95": 0.0})");
  EXPECT_EQ(uno["anual_saltando"]["95"], 5.0);  // kept in most rows
  EXPECT_EQ(uno["anual_saltando"]["5"], 0.0);   // skipped in about 10 % of them
  // A loss of 100 % or more counts as 99 % when trades are skipped.
  const Json total = _montecarlo(std::vector<double>{-1.5}, 1.0, g);
  // Over one year the annual figure is the total return: the median row keeps the trade, leaving
  // 0.01 of the capital, which is -99 %.
  EXPECT_EQ(total["anual_saltando"]["50"], -99.0);
}

// ---------------------------------------------------------------------------
// The "estres" block from a detail block.

TEST(BloqueEstres, PruebasDeLasSecciones) {
  // Covers each way a section can read: a plain true or false, a missing section ("sin_mejores")
  // and a section without "pasa" ("racha"), both of which give null. Sensitivity is a list and
  // passes when all its entries do; the 0 counts as false, so the whole is false.
  const Json d = comun::loads(R"({"lectura": {"operaciones": 9},
    "estres": {"fuera": {"pasa": true}, "costes": {"pasa": false}, "racha": {},
               "sensibilidad": [{"pasa": true}, {"pasa": 0}], "veredicto": "Volver al paso 2", "fallos": 2}})");
  const Json b = bloque_estres("17/12/2026 10:00", "/x/G00001.json", d);
  EXPECT_EQ(comun::dumps(b),
            R"({"hora": "17/12/2026 10:00", "veredicto": "Volver al paso 2", "fallos": 2, "exportada": "/x/G00001.json", )"
            R"("lectura": {"operaciones": 9}, "pruebas": {"fuera": true, "costes": false, "sin_mejores": null, )"
            R"("racha": null, "sensibilidad": false}})");

  // A detail without trades has no stress result and no reading.
  const Json corto = bloque_estres("h", nullptr, comun::loads(R"({"operaciones": [], "total_ops": 0})"));
  // Sensitivity is true here, unlike the null of the other tests, because a condition on all
  // entries holds for an empty list.
  EXPECT_EQ(comun::dumps(corto),
            R"({"hora": "h", "veredicto": null, "fallos": null, "exportada": null, "lectura": null, "pruebas": )"
            R"({"fuera": null, "costes": null, "sin_mejores": null, "racha": null, "sensibilidad": true}})");

  // A sensitivity section without "pasa" is an error.
  EXPECT_THROW(bloque_estres("h", nullptr, comun::loads(R"({"estres": {"sensibilidad": [{}]}})")), comun::ErrorPy);
}

// ---------------------------------------------------------------------------
// Detail and after-exam steps on a real lab.

class LabReal : public Carpeta {
 protected:
  // The market file has to exist before any lab is asked for. The lab cache outlives a single
  // test, so it is emptied here and again in TearDown(); otherwise a test could get a lab built on
  // the candles of another test's folder.
  void SetUp() override {
    Carpeta::SetUp();
    pruebas::mercado_en_datos("accion", "NVDA", 6000);
    motor::iniciar();
    _LABS().clear();
  }
  void TearDown() override { _LABS().clear(); }
  // The figures in "eleccion" and "ciegas" are mere fillers. The detail counts its own trades:
  // DetalleCompleto finds more than six where this record says one.
  static Json entrada(const std::string& id, Json gen) {
    return Json{{"id", id},       {"clase", "accion"}, {"mercado", "NVDA"}, {"tf", "1h"}, {"lado", 1},
                {"gen", std::move(gen)}, {"nota", 1.0},
                {"eleccion", {{"ops", 1}, {"anual", 1.0}, {"pf", 1.0}, {"caida", -1.0}}},
                {"ciegas", {{"ops", 1}, {"anual", 1.0}, {"pf", 1.0}, {"caida", -1.0}}}};
  }
  // A genome without filters, so the variant without filters has nothing to compare. Tests that
  // need filters, pending entries or shorter trades change the returned object.
  static Json genoma(const std::string& fam, Json p) {
    Json g{{"fam", fam}, {"p", std::move(p)}, {"filtros", Json::array()}, {"stop", 2}, {"barras", 50},
           {"salida", "fija"}, {"tp", 3}, {"be", 0}, {"sesion", false}};
    return g;
  }
};

TEST_F(LabReal, DetalleCompleto) {
  banco(Json::array({entrada("G00001", genoma("ema", {12, 30}))}));
  EXPECT_TRUE(detalle("G00002").is_null());

  const Json r = detalle("G00001");
  ASSERT_TRUE(r.is_object());
  EXPECT_EQ(r["id"], "G00001");
  // The result is the bank record itself with the detail added as its last key.
  EXPECT_EQ(claves(r).back(), "detalle");
  const Json& d = r["detalle"];
  EXPECT_EQ(claves(d), (std::vector<std::string>{"operaciones", "total_ops", "digitos", "meses", "caida",
                                                 "montecarlo", "ventanas", "variantes", "lectura", "estadisticas",
                                                 "estres"}));
  const auto n = d["total_ops"].get<std::size_t>();
  ASSERT_GT(n, 6u);
  // Without a second argument detalle() returns at most 400 rows, while "total_ops" still counts
  // them all.
  EXPECT_EQ(d["operaciones"].size(), std::min<std::size_t>(n, 400));
  EXPECT_EQ(claves(d["operaciones"][0]), (std::vector<std::string>{"entrada", "salida", "lado", "r", "ciegas", "R",
                                                                   "precio_entrada", "precio_salida"}));
  EXPECT_EQ(d["caida"].size(), std::min<std::size_t>(n, 160));
  EXPECT_EQ(d["caida"][0], 0.0);
  for (const auto& w : d["caida"]) EXPECT_LE(w.get<double>(), 0.0);
  EXPECT_EQ(claves(d["montecarlo"]), (std::vector<std::string>{"caida", "anual_saltando"}));
  EXPECT_EQ(claves(d["montecarlo"]["caida"]), (std::vector<std::string>{"5", "50", "95"}));

  ASSERT_EQ(d["ventanas"].size(), 6u);
  std::size_t suma = 0;
  for (const auto& v : d["ventanas"]) {
    EXPECT_EQ(claves(v), (std::vector<std::string>{"n", "desde", "hasta", "r"}));
    suma += v["n"].get<std::size_t>();
  }
  EXPECT_EQ(suma, n);
  // The first window is the largest, n / 6 rounded up, as the remainder is handed out from the
  // front.
  EXPECT_EQ(d["ventanas"][0]["n"].get<std::size_t>(), n / 6 + (n % 6 ? 1 : 0));

  EXPECT_EQ(claves(d["variantes"]), (std::vector<std::string>{"costes_x2", "costes_x3", "retraso_1", "sin_filtros"}));
  // Null means that the variant was not run, since this genome has no filters to remove.
  EXPECT_TRUE(d["variantes"]["sin_filtros"].is_null());
  EXPECT_LE(d["variantes"]["costes_x3"].get<double>(), d["variantes"]["costes_x2"].get<double>());
  EXPECT_EQ(claves(d["estadisticas"]), (std::vector<std::string>{"eleccion", "ciegas", "total"}));
  EXPECT_EQ(d["estadisticas"]["total"]["ops"].get<std::size_t>(), n);
  // The two parts must add up to the total, so no trade is lost or counted twice at the cut
  // between them.
  EXPECT_EQ(d["estadisticas"]["eleccion"]["ops"].get<std::size_t>() + d["estadisticas"]["ciegas"]["ops"].get<std::size_t>(), n);
  EXPECT_TRUE(d["estres"].contains("veredicto"));

  // Nothing of the bank changes; a second call gives the same trades.
  EXPECT_FALSE(leer_banco()[0].contains("detalle"));
  const Json otra = detalle("G00001");
  EXPECT_EQ(otra["detalle"]["operaciones"], d["operaciones"]);
  EXPECT_EQ(otra["detalle"]["variantes"], d["variantes"]);
}

// The fixture's bars (hourly from 2023-01-02 00:00 UTC, no gap): open, high, low.
std::vector<std::array<double, 3>> velas_nvda() {
  std::ifstream f(rutas::MERCADOS() / "accion_NVDA.csv");
  std::vector<std::array<double, 3>> v;
  long long t;
  double o, h, l, c, vol;
  std::string linea;
  // Reading stops at the first line without six numbers. A header line would therefore give an
  // empty vector, which the caller's check on the size would catch. Close and volume are parsed
  // but not kept.
  while (std::getline(f, linea) && std::sscanf(linea.c_str(), "%lld,%lf,%lf,%lf,%lf,%lf", &t, &o, &h, &l, &c, &vol) == 6)
    v.push_back({o, h, l});
  return v;
}

// The fixture bar of a row's "%Y-%m-%d %H:%M" time.
std::size_t vela_de(const Json& hora) {
  int a, m, d, h, mi;
  EXPECT_EQ(std::sscanf(hora.get<std::string>().c_str(), "%d-%d-%d %d:%d", &a, &m, &d, &h, &mi), 5);
  using namespace std::chrono;
  const sys_days dia{year{a} / month{static_cast<unsigned>(m)} / day{static_cast<unsigned>(d)}};
  const auto s = duration_cast<seconds>(dia.time_since_epoch()).count() + h * 3600 + mi * 60;
  // The constant is 2023-01-02 00:00 UTC in seconds, the time of the first bar. For example,
  // "2023-01-03 05:00" is 29 hours later and gives index 29.
  return static_cast<std::size_t>((s - 1672617600) / 3600);
}

TEST_F(LabReal, TodasLasOperacionesConSusPrecios) {
  // A fast cross with short trades: well over 400 of them. The second enters
  // by a pending stop order, so its fill is not the next bar's open.
  Json rapida = genoma("ema", {2, 5});
  // A short time limit and a near target close trades quickly, which leaves room for the more than
  // 400 that the row limit needs to show.
  rapida["barras"] = 3;
  rapida["tp"] = 1;
  Json pendiente = rapida;
  pendiente["entrada"] = Json{{"tipo", "stop"}, {"k", 0.3}, {"vence", 3}};
  banco(Json::array({entrada("G00010", rapida), entrada("G00011", pendiente)}));
  instalar();  // the execution model of pending orders, as the server runs it
  // Replaces the 6,000 bars from SetUp() before the first detalle() call. The lab cache is still
  // empty at this point, so the lab is built on the longer file.
  pruebas::mercado_en_datos("accion", "NVDA", 20000);
  const auto velas = velas_nvda();
  ASSERT_EQ(velas.size(), 20000u);

  for (const char* id : {"G00010", "G00011"}) {
    SCOPED_TRACE(id);
    // The second argument lifts the limit of 400 rows, so every trade can be checked against the
    // candles.
    const Json d = detalle(id, TODAS_LAS_FILAS)["detalle"];
    const auto n = d["total_ops"].get<std::size_t>();
    ASSERT_GT(n, 400u);
    ASSERT_EQ(d["operaciones"].size(), n);
    EXPECT_EQ(d["digitos"], Json({{"NVDA", 5}}));
    std::size_t en_la_apertura = 0;
    for (const Json& f : d["operaciones"]) {
      const double pe = f["precio_entrada"].get<double>(), ps = f["precio_salida"].get<double>();
      // To the market's five decimals.
      EXPECT_EQ(pe, comun::py_round(pe, 5));
      EXPECT_EQ(ps, comun::py_round(ps, 5));
      // The "entrada" time of a row is that of the signal bar; the fill can happen from the next
      // bar on, which is why the checks use senal + 1.
      const std::size_t senal = vela_de(f["entrada"]), salida = vela_de(f["salida"]);
      ASSERT_LT(salida, velas.size());
      if (pe == velas[senal + 1][0]) ++en_la_apertura;
      // The entry inside the bars between the signal and the exit, the exit
      // inside its bar; a long gains when it exits above its entry.
      double alto = 0, bajo = 1e300;
      // The starting values lie outside any price, so the first bar sets both. If the exit were on
      // the signal bar itself the loop would not run, and the entry would fail against 1e300.
      for (std::size_t b = senal + 1; b <= salida; ++b) {
        alto = std::max(alto, velas[b][1]);
        bajo = std::min(bajo, velas[b][2]);
      }
      // The tolerance allows for prices rounded to five decimals, which may land just outside the
      // bar.
      EXPECT_GE(pe, bajo - 1e-5);
      EXPECT_LE(pe, alto + 1e-5);
      EXPECT_GE(ps, velas[salida][2] - 1e-5) << f;
      EXPECT_LE(ps, velas[salida][1] + 1e-5) << f;
      // Tested in this direction only: costs can turn a small rise in price into a loss, so a
      // losing trade says nothing sure about its prices.
      if (f["r"].get<double>() > 0) {
        EXPECT_GT(ps, pe) << f;
      }
    }
    // A market order fills at the next open; a pending one mostly elsewhere.
    EXPECT_TRUE(std::string(id) == "G00010" ? en_la_apertura == n : en_la_apertura < n / 2) << en_la_apertura;

    // Other callers keep the last 400, the same rows.
    const Json corto = detalle(id)["detalle"];
    ASSERT_EQ(corto["operaciones"].size(), 400u);
    // The short form keeps the end of the list in its order: with 1,000 trades its row 0 would be
    // row 600 of the full one.
    EXPECT_EQ(corto["operaciones"][0]["entrada"], d["operaciones"][n - 400]["entrada"]);
    EXPECT_EQ(corto["operaciones"][399]["precio_salida"], d["operaciones"][n - 1]["precio_salida"]);
  }
}

TEST_F(LabReal, UnaCarteraNombraElMercadoDeCadaOperacion) {
  pruebas::mercado_en_datos("accion", "AMD", 6000, true, 7);
  Json e = entrada("G00012", genoma("ema", {12, 30}));
  // The list of markets goes beside "mercado", which stays NVDA, and it makes the detail trade
  // both.
  e["cartera"] = Json::array({"NVDA", "AMD"});
  banco(Json::array({e}));
  const Json d = detalle("G00012", TODAS_LAS_FILAS)["detalle"];
  EXPECT_EQ(d["digitos"].size(), 2u);
  // The null default turns a missing market into a failed comparison instead of an exception.
  EXPECT_EQ(d["digitos"].value("AMD", Json()), 5);
  EXPECT_EQ(d["digitos"].value("NVDA", Json()), 5);
  std::set<std::string> vistos;
  for (const Json& f : d["operaciones"]) {
    vistos.insert(f.at("mercado").get<std::string>());
    EXPECT_TRUE(f["precio_entrada"].is_number()) << f;
  }
  // Both markets must have traded at least once, and no row may name another one.
  EXPECT_EQ(vistos, (std::set<std::string>{"AMD", "NVDA"}));
}

// The price that needs the most decimals decides, so 1.08453 gives 5 among shorter ones. 1/7 never
// ends and stops at 8, the single-precision 150.12 still counts as two decimals, and an empty list
// gives 0.
TEST(PiezasDetalle, DigitosDelMercado) {
  struct Caso {
    std::vector<double> precios;
    int digitos;
  } casos[] = {
      {{1.08453, 1.0845, 1.08, 1.1}, 5},
      {{100, 250, 99}, 0},
      {{15000.25, 15001.5, 14999}, 2},
      // Prices kept in single precision still read with their own decimals.
      {{static_cast<double>(150.12f), static_cast<double>(98.7f), static_cast<double>(101.05f)}, 2},
      {{1.0 / 7.0, 2.0}, 8},
      {{}, 0},
  };
  for (const auto& c : casos) EXPECT_EQ(_digitos(c.precios), c.digitos) << comun::Json(c.precios);
}

TEST_F(LabReal, SinOperacionesFormaCortaYBloqueSinEstres) {
  // The RSI never falls below 1 first, so it never rises above it.
  banco(Json::array({entrada("G00003", genoma("rsi", {14, 1}))}));
  const Json d = detalle("G00003")["detalle"];
  // Without trades the detail keeps a short form with no "lectura", "estadisticas" or "estres"
  // keys, so whoever reads it must not count on them. postexamen() has to cope with this form
  // below.
  EXPECT_EQ(comun::dumps(d), R"({"operaciones": [], "total_ops": 0, "meses": {}, "caida": [], "montecarlo": null, )"
                             R"("ventanas": [], "variantes": {}})");

  // The outcome is reported on standard output, so it is captured to check the line; a null
  // verdict prints as None.
  testing::internal::CaptureStdout();
  postexamen("G00003");
  const std::string linea = testing::internal::GetCapturedStdout();
  EXPECT_NE(linea.find(" estrés G00003 None\n"), std::string::npos) << linea;
  const Json b = leer(RESULTADOS(), Json::object())["G00003"]["estres"];
  EXPECT_EQ(claves(b), (std::vector<std::string>{"hora", "veredicto", "fallos", "exportada", "lectura", "pruebas"}));
  // The export is still written and its path recorded, even though there was no trade to test.
  EXPECT_EQ(b["exportada"], (EXPORTADAS() / "G00003.json").string());
  EXPECT_TRUE(b["veredicto"].is_null());
  EXPECT_EQ(b["pruebas"]["sensibilidad"], true);
}

TEST_F(LabReal, PostexamenGuardaElBloqueOSuFormaDeError) {
  Json g = genoma("ema", {12, 30});
  g["filtros"] = Json::array({{{"t", "tendencia"}, {"sobre", true}, {"n", 50}, {"tf", "1h"}}});
  banco(Json::array({entrada("G00001", g)}));
  archivo(ARCHIVO_SUSPENDIDAS, {entrada("G00002", genoma("ema", {12, 30}))});
  // Saved beforehand to prove that the stress block is added beside the exam block without
  // replacing it.
  guardar_resultado("G00001", "examen", Json{{"aprobado", true}});

  testing::internal::CaptureStdout();
  postexamen("G00001");
  std::string linea = testing::internal::GetCapturedStdout();
  Json res = leer(RESULTADOS(), Json::object());
  const Json b = res["G00001"]["estres"];
  // A fatal check, because the error form has fewer keys and the lines below read a text verdict
  // from the block.
  ASSERT_EQ(claves(b), (std::vector<std::string>{"hora", "veredicto", "fallos", "exportada", "lectura", "pruebas"}));
  EXPECT_EQ(res["G00001"]["examen"], (Json{{"aprobado", true}}));  // the other block is kept
  EXPECT_TRUE(b["veredicto"].is_string());
  EXPECT_NE(linea.find(" estrés G00001 " + b["veredicto"].get<std::string>() + "\n"), std::string::npos) << linea;
  EXPECT_EQ(claves(b["pruebas"]), (std::vector<std::string>{"fuera", "costes", "sin_mejores", "racha", "sensibilidad"}));
  EXPECT_TRUE(b["lectura"].is_object());
  EXPECT_TRUE(fs::exists(EXPORTADAS() / "G00001.txt"));

  // With filters, the variant without them is run; the strategy keeps them.
  const Json d = detalle("G00001");
  EXPECT_TRUE(d["detalle"]["variantes"]["sin_filtros"].is_number());
  EXPECT_EQ(d["gen"]["filtros"].size(), 1u);

  // Only archived: the export is written, then the detail finds nothing.
  testing::internal::CaptureStdout();
  postexamen("G00002");
  linea = testing::internal::GetCapturedStdout();
  // exportar() also searches the archives but detalle() does not find an id that is only there.
  // The null it returns ends as an error that postexamen() reports and stores instead of throwing.
  EXPECT_NE(linea.find(" error en el estrés o la exportación de G00002 TypeError: "), std::string::npos) << linea;
  EXPECT_TRUE(fs::exists(EXPORTADAS() / "G00002.json"));
  const Json e = leer(RESULTADOS(), Json::object())["G00002"]["estres"];
  EXPECT_EQ(claves(e), (std::vector<std::string>{"hora", "veredicto", "error"}));
  EXPECT_EQ(e["veredicto"], "error");

  // A later call replaces the block.
  banco(Json::array({entrada("G00001", g), entrada("G00002", genoma("rsi", {14, 1}))}));
  testing::internal::CaptureStdout();
  postexamen("G00002");
  testing::internal::GetCapturedStdout();
  // Six keys show that the new block took the place of the error form; a merge would have left
  // "error" as a seventh.
  EXPECT_EQ(claves(leer(RESULTADOS(), Json::object())["G00002"]["estres"]).size(), 6u);
}

}  // namespace
}  // namespace generador
