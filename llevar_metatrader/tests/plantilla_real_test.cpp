// The real Expert Advisor template and library of the resource folder "mql5":
// whole exported files against golden files, and the structural check over
// one strategy per signal family that covers every filter kind.
#include <gtest/gtest.h>

#include <regex>

#include "llevar_metatrader/llevar_metatrader.hpp"
#include "llevar_metatrader/tests/estrategias_prueba.hpp"
#include "pruebas/estructura.hpp"
#include "pruebas/pruebas.hpp"

namespace {

using comun::Json;
namespace lm = llevar_metatrader;
namespace ep = estrategias_prueba;

// MQL5 functions the template and library call.
const pruebas::ReglasEstructura REGLAS_MQL5{
    R"(\binput\s+\w+\s+(\w+))",
    {"AccountInfoDouble", "AccountInfoInteger", "ArrayInitialize", "ArrayResize", "ArraySize", "CopyRates", "DoubleToString",
     "EnumToString", "HistoryDealGetInteger", "HistoryDealGetString", "HistoryDealGetTicket", "HistoryDealsTotal",
     "HistorySelect", "MQLInfoInteger", "MathAbs", "MathFloor", "MathIsValidNumber", "MathMax", "MathMin",
     "MathSqrt", "NormalizeDouble", "OrderGetInteger", "OrderGetString", "OrderGetTicket", "OrdersTotal",
     "PositionGetDouble", "PositionGetInteger", "PositionGetString", "PositionGetTicket", "PositionSelectByTicket",
     "PositionsTotal", "Print", "SymbolInfoDouble", "SymbolInfoInteger", "TimeCurrent", "TimeGMT", "TimeTradeServer", "iTime"}};

class PlantillaMql5 : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("TZ", "UTC", 1);
    tzset();
    lm::apuntar_aqui(pruebas::fuente("mql5"));
    lm::comunes::RELOJ = [] { return ep::FECHA_DORADA; };
  }
  void TearDown() override { lm::comunes::RELOJ = comun::ahora; }

  pruebas::DatosTemporales datos;
};

TEST_F(PlantillaMql5, LosArchivosDeRecursosSonUtf8SinBomYSinMarcadoresEnLaBiblioteca) {
  const std::string bib = pruebas::leer(pruebas::fuente("mql5/biblioteca.mqh"));
  const std::string pla = pruebas::leer(pruebas::fuente("mql5/plantilla.mq5"));
  ASSERT_FALSE(bib.empty());
  ASSERT_FALSE(pla.empty());
  EXPECT_TRUE(pruebas::utf8_sin_bom(bib));
  EXPECT_TRUE(pruebas::utf8_sin_bom(pla));
  EXPECT_EQ(bib.find("{{"), std::string::npos);
  // The template holds the 28 placeholders of the exporter.
  for (const char* m : {"NOMBRE", "NOMBRE_CORTO", "VERSION", "FECHA", "REGLAS", "MODO", "RIESGO", "APAL", "RTH",
                        "MAGIC", "LADO", "STOP", "TP", "SALIDA", "BE", "BARRAS", "SESION", "ENTRADA", "ENTRADA_K",
                        "ENTRADA_VENCE", "TFBASE", "MINTF", "AGRUPAR", "BIBLIOTECA", "SENAL", "FILTROS", "HISTORIA",
                        "FRACCION"})
    EXPECT_NE(pla.find("{{" + std::string(m) + "}}"), std::string::npos) << m;
}

TEST_F(PlantillaMql5, LaBibliotecaDefineCadaNombreYSoloTieneSusGlobalesPublicas) {
  const std::string bib = pruebas::leer(pruebas::fuente("mql5/biblioteca.mqh"));
  const auto definidas = pruebas::funciones_definidas(bib);
  const std::string limpio = pruebas::sin_comentarios(bib);
  for (const auto& n : lm::NOMBRES_BIBLIOTECA) {
    if (n.clase == lm::ClaseNombre::funcion) {
      EXPECT_NE(std::find(definidas.begin(), definidas.end(), n.nombre), definidas.end()) << n.nombre;
    } else if (n.clase != lm::ClaseNombre::matematica) {
      const std::regex declarada("\\n(double|int)\\s+[^\\n(]*\\b" + std::string(n.nombre) + "\\b[^\\n(]*;");
      EXPECT_TRUE(std::regex_search(limpio, declarada)) << n.nombre;
    }
  }
  // Global variables at the start of a line: the public names, and the
  // library's own state, all named with the prefix "Tv".
  const std::regex global(R"(\n(?:double|int|bool|long)\s+([^\n(]*);)");
  for (std::sregex_iterator it(limpio.begin(), limpio.end(), global), fin; it != fin; ++it) {
    const std::string lista = (*it)[1].str();
    const std::regex nombre(R"((?:^|,)\s*(\w+))");
    for (std::sregex_iterator n(lista.begin(), lista.end(), nombre); n != fin; ++n) {
      const std::string g = (*n)[1].str();
      const bool publica = lm::en_biblioteca(g);
      EXPECT_TRUE(publica || g.rfind("Tv", 0) == 0) << "global " << g;
    }
  }
}

TEST_F(PlantillaMql5, ArchivosDorados) {
  for (const auto& d : ep::doradas()) {
    const Json r = lm::exportar(d.x);
    ASSERT_TRUE(r["ok"]) << d.nombre << ": " << r["texto"];
    for (const auto& a : r["archivos"]) {
      const std::string codigo = a["codigo"];
      const auto ruta = pruebas::fuente("llevar_metatrader/tests/dorado/ea") / a["nombre"].get<std::string>();
      const auto [guardado, generado] = pruebas::dorado(ruta, codigo);
      EXPECT_EQ(generado, guardado) << a["nombre"];
      const auto fallos = pruebas::revisar_estructura(codigo, REGLAS_MQL5);
      EXPECT_TRUE(fallos.empty()) << a["nombre"] << ": " << (fallos.empty() ? "" : fallos[0]);
    }
  }
}

TEST_F(PlantillaMql5, UnaEstrategiaPorFamiliaConTodosLosFiltros) {
  const auto todas = ep::una_por_familia();
  ASSERT_EQ(todas.size(), 54u);
  std::set<std::string> propios, superiores;
  for (const auto& x : todas) {
    for (const auto& f : x["gen"]["filtros"]) (f.contains("tf") ? superiores : propios).insert(f["t"]);
    const Json r = lm::exportar(x);
    ASSERT_TRUE(r["ok"]) << x["gen"]["fam"] << ": " << r["texto"];
    const auto fallos = pruebas::revisar_estructura(r["codigo"].get<std::string>(), REGLAS_MQL5);
    for (const auto& f : fallos) ADD_FAILURE() << x["gen"]["fam"] << ": " << f;
  }
  EXPECT_EQ(propios.size(), generador::FILTROS.size());
  size_t movibles = 0;
  for (const auto& k : generador::FILTROS) movibles += k.sin_tf ? 0 : 1;
  EXPECT_EQ(superiores.size(), movibles);
}

// The body of the function whose declaration starts with `firma`, braces
// included ("" when it is missing).
std::string cuerpo(const std::string& codigo, const std::string& firma) {
  const size_t k = codigo.find(firma);
  if (k == std::string::npos) return "";
  const size_t a = codigo.find('{', k);
  int nivel = 0;
  for (size_t j = a; j < codigo.size(); ++j) {
    nivel += codigo[j] == '{' ? 1 : codigo[j] == '}' ? -1 : 0;
    if (nivel == 0) return codigo.substr(a, j + 1 - a);
  }
  return "";
}

// Where `que` first appears in `texto` (npos as the largest value).
size_t en(const std::string& texto, const std::string& que) { return texto.find(que); }

// What the Expert Advisor needs to trade like the backtest, read from the
// file of a regular-hours stock strategy: the filling mode the symbol allows,
// a live account refused, no trading before the history is loaded, the
// position managed before the hours check, and no entry signal read on a bar
// in which the position was held or closed.
TEST_F(PlantillaMql5, ElExpertAdvisorOperaComoElBacktest) {
  Json g = ep::genoma("donchian", {20}, Json::array());
  g["sesion"] = true;
  const Json r = lm::exportar(ep::estrategia("G00401", g, "AAPL", "1h", "accion"));
  ASSERT_TRUE(r["ok"]) << r["texto"];
  const std::string codigo = pruebas::sin_comentarios(r["codigo"].get<std::string>());
  ASSERT_NE(en(codigo, "#define TV_RTH           true"), std::string::npos);

  const std::string init = cuerpo(codigo, "int OnInit()");
  const std::string relleno = cuerpo(codigo, "void TvElegirRelleno()");
  EXPECT_NE(en(relleno, "SymbolInfoInteger(_Symbol, SYMBOL_FILLING_MODE)"), std::string::npos);
  for (const char* modo : {"ORDER_FILLING_FOK", "ORDER_FILLING_IOC", "ORDER_FILLING_RETURN"})
    EXPECT_NE(en(relleno, std::string("SetTypeFilling(") + modo + ")"), std::string::npos) << modo;
  EXPECT_LT(en(init, "TvElegirRelleno();"), init.size());
  EXPECT_LT(en(init, "ACCOUNT_TRADE_MODE_DEMO"), en(init, "SetExpertMagicNumber"));
  EXPECT_LT(en(init, "PermitirCuentaReal"), en(init, "return INIT_FAILED;"));

  const std::string cargar = cuerpo(codigo, "bool TvCargar()");
  EXPECT_LT(en(cargar, "if(N < TV_HISTORIA)"), en(cargar, "return true;"));

  const std::string tick = cuerpo(codigo, "void OnTick()");
  const size_t gestion = en(tick, "TvGestionar(pos, i, TvFinDeSesion(");
  const size_t horario = en(tick, "if(TV_RTH && !TvEnSesionRegular(ahora)) return;");
  const size_t salida = en(tick, "if((long)TvT[i] <= TvGestionadaT || TvUltimaSalida() >= (long)TvT[i]) return;");
  const size_t senal = en(tick, "if(Senal(i, TV_LADO) && Filtros(i)) TvEntrar(i, a[i]);");
  ASSERT_NE(senal, std::string::npos);
  EXPECT_LT(en(tick, "if(!TvCargar()) return;"), gestion);
  EXPECT_LT(gestion, horario);
  EXPECT_LT(horario, salida);
  EXPECT_LT(salida, senal);
  // The session ends at 16:00 New York time on regular hours, and exits at
  // the close of a bar (bars, session) are told apart from the others.
  EXPECT_NE(en(cuerpo(codigo, "bool TvFinDeSesion("), "TV_RTH && local - dia * 86400 >= 960 * 60"), std::string::npos);
  const std::string gestionar = cuerpo(codigo, "void TvGestionar(");
  EXPECT_LT(en(gestionar, "TvSalir(pos, true);"), en(gestionar, "TvSalir(pos, false);"));
  // A stop the market already passed exits now instead of being refused.
  EXPECT_LT(en(gestionar, "SymbolInfoDouble(_Symbol, SYMBOL_BID) <= nuevo"),
            en(gestionar, "PositionModify(pos, nuevo, tp)"));
  EXPECT_NE(en(cuerpo(codigo, "long TvUltimaSalida()"), "d == TvCierrePropio"), std::string::npos);
}

// A pending entry: the order goes out without a target, the position's stop
// (and a market entry's target) is measured from the fill price as soon as the
// position exists, and on the fill bar only the stop counts.
TEST_F(PlantillaMql5, LaVelaDelLlenadoYElStopDesdeElLlenado) {
  Json g = ep::genoma("ema", {5, 20}, Json::array());
  g["entrada"] = {{"tipo", "stop"}, {"k", 0.3}, {"vence", 3}};
  g["salida"] = "contraria";
  g["be"] = 1;
  const Json r = lm::exportar(ep::estrategia("G00402", g, "EURUSD", "1h", "forex"));
  ASSERT_TRUE(r["ok"]) << r["texto"];
  const std::string codigo = pruebas::sin_comentarios(r["codigo"].get<std::string>());
  EXPECT_TRUE(pruebas::revisar_estructura(codigo, REGLAS_MQL5).empty());

  const std::string entrar = cuerpo(codigo, "void TvEntrar(");
  EXPECT_NE(en(entrar, "double tp = !pendiente && TV_SALIDA == 0"), std::string::npos);
  EXPECT_LT(en(entrar, "if(!hecho)"), en(entrar, "TvAjustarAlLlenar();"));
  const std::string ajustar = cuerpo(codigo, "void TvAjustarAlLlenar()");
  const size_t pe = en(ajustar, "double pe = PositionGetDouble(POSITION_PRICE_OPEN);");
  EXPECT_LT(pe, en(ajustar, "double sl = TvPrecio(pe - TV_LADO * TvDistancia);"));
  EXPECT_NE(en(ajustar, "double tp = TV_ENTRADA == 0 ? TvObjetivo(pe) : 0.0;"), std::string::npos);
  EXPECT_LT(en(ajustar, "TvSalir(pos, false);"), en(ajustar, "PositionModify(pos, sl, tp)"));
  EXPECT_NE(en(cuerpo(codigo, "void OnTradeTransaction("), "TvAjustarAlLlenar();"), std::string::npos);
  const std::string tick = cuerpo(codigo, "void OnTick()");
  EXPECT_LT(en(tick, "TvAjustarAlLlenar();"), en(tick, "if(t0 == 0 || t0 == TvUltimaVela) return;"));

  // At the fill bar's close only the target is set, so that it counts from
  // the next bar on.
  const std::string gestionar = cuerpo(codigo, "void TvGestionar(");
  const size_t llenado = en(gestionar, "if(pendiente && i == e)");
  ASSERT_NE(llenado, std::string::npos);
  const size_t fin = gestionar.find("return;", llenado);
  EXPECT_LT(en(gestionar, "TvSalir(pos, true);"), llenado);
  EXPECT_LT(en(gestionar, "double tp = TvObjetivo(pe);"), llenado);
  const size_t objetivo = gestionar.find("PositionModify(pos, sl, tp)", llenado);
  EXPECT_LT(objetivo, fin);
  EXPECT_LT(fin, en(gestionar, "Senal(i, -TV_LADO)"));
  EXPECT_LT(fin, en(gestionar, "for(int j = pendiente ? e + 1 : e; j <= i; j++) TvMejor"));
  EXPECT_LT(fin, en(gestionar, "PositionModify(pos, nuevo, tp)"));
}

TEST(EstructuraFuente, EncuentraCadaFallo) {
  const pruebas::ReglasEstructura reglas{R"(\binput\s+\w+\s+(\w+))", {"Print"}};
  EXPECT_TRUE(pruebas::revisar_estructura(
                  "input int A = 1; // (\nvoid F(int x) { Print(\"(\", A); }\nvoid G() { F(1); }", reglas)
                  .empty());
  const std::pair<const char*, const char*> casos[] = {
      {"void F() { if(1) { }", "sin cerrar"},
      {"void F() { x = a[1); }", "sin pareja"},
      {"void F() { {{SENAL}} }", "marcador"},
      {"void F() { Otra(1); }", "Otra"},
      {"void F() { }\nvoid F() { }", "2 veces"},
      {"input int Nunca = 1;\nvoid F() { }", "Nunca"},
  };
  for (const auto& [codigo, fallo] : casos) {
    const auto f = pruebas::revisar_estructura(codigo, reglas);
    ASSERT_FALSE(f.empty()) << codigo;
    EXPECT_NE(f[0].find(fallo), std::string::npos) << codigo << " -> " << f[0];
  }
}

}  // namespace
