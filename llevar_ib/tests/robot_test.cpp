// The robot's trading loop (robots/robot_ib.py) in exported robots, run by
// /usr/bin/python3 with the test's TA-Lib stand-in and a scripted stand-in of
// the Interactive Brokers client that records every call: the offline check
// against the engine's trade list, the live run on a paper account and the
// refusal of a real one.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <regex>
#include <sstream>
#include <tuple>

#include "generador/generador.hpp"
#include "llevar_ib/llevar_ib.hpp"
#include "llevar_ib/tests/proceso.hpp"
#include "llevar_ib/tests/velas_csv.hpp"
#include "pruebas/mercados.hpp"
#include "pruebas/pruebas.hpp"

namespace {

using comun::Json;
namespace fs = std::filesystem;

motor::TablaPtr velas() {
  static const auto tabla = pruebas::paseo(3000, 11, pruebas::utc(2024, 1, 2), pruebas::HORA, 1000, true);
  return tabla;
}

// An hourly market that closes at the weekend like a currency pair: a random
// walk without its bars from Friday 21:00 to Sunday 21:00 UTC, 15 months long.
motor::TablaPtr horas_de_divisa() {
  static const motor::TablaPtr tabla = [] {
    const auto todo = pruebas::paseo(24 * 460, 5, pruebas::utc(2023, 1, 2), pruebas::HORA, 1000, true);
    auto d = std::make_shared<motor::Tabla>();
    for (size_t i = 0; i < todo->filas(); ++i) {
      const std::int64_t s = todo->t[i] / pruebas::SEG;
      const std::int64_t dia = (s / 86400 + 4) % 7, h = s % 86400 / 3600;  // dia 0: Sunday
      if (dia == 6 || (dia == 5 && h >= 21) || (dia == 0 && h < 21)) continue;
      velas_csv::copiar_barra(*todo, i, *d, todo->t[i]);
    }
    return d;
  }();
  return tabla;
}

Json fila(const motor::Tabla& d, size_t i) {
  return Json::array({d.t[i] / pruebas::SEG, d.open[i], d.high[i], d.low[i], d.close[i], d.volume[i]});
}

std::string hora(std::int64_t ns) {
  const std::time_t s = ns / pruebas::SEG;
  std::tm tm{};
  gmtime_r(&s, &tm);
  char b[32];
  std::strftime(b, sizeof b, "%Y-%m-%d %H:%M", &tm);
  return b;
}

class IbRobot : public ::testing::Test {
 protected:
  void SetUp() override {
    llevar_ib::apuntar_aqui(datos.ruta() / "robots");
    pruebas::escribir(llevar_ib::AQUI() / "nucleo.py", pruebas::leer(NUCLEO_PY));
    pruebas::escribir(llevar_ib::AQUI() / "robot_ib.py", pruebas::leer(ROBOT_IB_PY));
    setenv("TRIVELA_TALIB", TALIB_COMPARTIDA, 1);
    setenv("PYTHONPATH", PYTHON_PRUEBAS, 1);
    setenv("PYTHONDONTWRITEBYTECODE", "1", 1);
  }
  void TearDown() override {
    unsetenv("TRIVELA_IB_GUION");
    unsetenv("TRIVELA_IB_REGISTRO");
  }

  // The path of the robot of a forex strategy (EURUSD hourly unless said).
  static std::string exportar(const Json& gen, int lado, const char* id = "G00042", const char* tf = "1h",
                              const char* mercado = "EURUSD") {
    const Json r = llevar_ib::exportar(
        {{"id", id}, {"gen", gen}, {"lado", lado}, {"mercado", mercado}, {"tf", tf}, {"clase", "forex"}});
    EXPECT_TRUE(r["ok"]) << r["texto"];
    return r["ruta"].get<std::string>();
  }

  // Runs the robot with `args`; its exit status and output.
  std::pair<int, std::string> correr(const std::vector<std::string>& args) {
    std::vector<std::string> todo{PYTHON3};
    todo.insert(todo.end(), args.begin(), args.end());
    const int rc = proceso::ejecutar(todo, tmp.ruta() / "salida.txt");
    return {rc, pruebas::leer(tmp.ruta() / "salida.txt")};
  }

  // The live run against the scripted client; the calls it recorded.
  std::pair<int, std::vector<Json>> en_vivo(const std::string& robot, const Json& guion) {
    const fs::path g = tmp.ruta() / "guion.json", reg = tmp.ruta() / "registro.jsonl";
    pruebas::escribir(g, comun::dumps(guion));
    fs::remove(reg);
    setenv("TRIVELA_IB_GUION", g.c_str(), 1);
    setenv("TRIVELA_IB_REGISTRO", reg.c_str(), 1);
    const auto [rc, salida] = correr({robot});
    salida_ = salida;
    std::vector<Json> llamadas;
    if (fs::exists(reg)) {
      std::istringstream lineas(pruebas::leer(reg));
      for (std::string l; std::getline(lineas, l);) llamadas.push_back(Json::parse(l));
    }
    return {rc, llamadas};
  }

  pruebas::DatosTemporales datos;
  pruebas::CarpetaTemporal tmp;
  std::string salida_;
};

// Signal, exit (times) and side of each trade, as the engine counts them.
using Fila = std::tuple<std::string, std::string, int>;

// The engine's trades of the genome on the hourly market `tabla` in the
// strategy timeframe `tf` (candles built by the engine's own resampling). The
// engine reads a genome whole: one without "filtros" gets none; one without
// "tp" has no target.
std::vector<Fila> del_motor(const motor::TablaPtr& tabla, Json gen, int lado, const std::string& tf) {
  generador::instalar();
  if (!gen.contains("filtros")) gen["filtros"] = Json::array();
  const motor::Clave k{"forex", "EURUSD"};
  generador::LabGen lab(motor::Mercados{{k, tabla}}, std::make_shared<const motor::Minutos>());
  const auto D = lab.datos(k, tf);
  const Json c = generador::dic({{"clase", "forex"}, {"sim", "EURUSD"}, {"tf", tf}, {"lado", lado}}, gen);
  const auto s = lab.sen(k, c, *D);
  std::vector<Fila> r;
  for (const auto& o : motor::simular(*D, s->de_compra(), s->de_venta(), c, 0, D->n))
    r.emplace_back(hora(D->ts[o.vela]), hora(D->ts[o.salida]), o.lado);
  return r;
}

// The market's own hourly file given to --comprobar: strategies on 1h trade
// its bars, those on 3h, 4h and 1d group them as the backtest does.
TEST_F(IbRobot, ComprobarDaLasOperacionesDelMotor) {
  const Json todas = {"1h", "3h", "4h", "1d"};
  const Json casos[] = {
      // next-open entry, fixed stop and target
      {{"lado", 1}, {"tfs", todas},
       {"gen", {{"fam", "rsi"}, {"p", {10, 40}}, {"filtros", Json::array()}, {"stop", 2}, {"tp", 2},
                {"salida", "fija"}, {"barras", 24}, {"be", 0}, {"sesion", false}}}},
      // stop entry, trailing stop, breakeven and the close of the New York day
      {{"lado", -1}, {"tfs", todas},
       {"gen", {{"fam", "ema"}, {"p", {5, 20}}, {"filtros", {{{"t", "adx"}, {"lim", 15}}}}, {"stop", 1.5}, {"tp", 0},
                {"salida", "arrastre"}, {"barras", 30}, {"be", 1}, {"sesion", true},
                {"entrada", {{"tipo", "stop"}, {"k", 0.3}, {"vence", 3}}}}}},
      // opposite-signal exit, a genome without "filtros" and "tp" (none, 0)
      {{"lado", 1}, {"tfs", todas},
       {"gen", {{"fam", "macd"}, {"p", {12, 26}}, {"stop", 3}, {"salida", "contraria"},
                {"barras", 50}, {"be", 0}, {"sesion", false}}}},
      // limit entry and a filter on the daily candles
      {{"lado", 1}, {"tfs", {"1h", "4h"}},
       {"gen", {{"fam", "boll"}, {"p", {20, 2}}, {"filtros", {{{"t", "tendencia"}, {"n", 20}, {"sobre", true}, {"tf", "1d"}}}},
                {"stop", 2}, {"tp", 3}, {"salida", "fija"}, {"barras", 40}, {"be", 0}, {"sesion", false},
                {"entrada", {{"tipo", "limite"}, {"k", 0.2}, {"vence", 2}}}}}},
      // fixed exits without a target: "tp" 0, and a genome without "tp"
      {{"lado", -1}, {"tfs", {"1h", "4h"}}, {"sin_objetivo", true},
       {"gen", {{"fam", "rsi"}, {"p", {10, 40}}, {"filtros", Json::array()}, {"stop", 2}, {"tp", 0},
                {"salida", "fija"}, {"barras", 24}, {"be", 0}, {"sesion", false}}}},
      {{"lado", 1}, {"tfs", {"1h", "1d"}}, {"sin_objetivo", true},
       {"gen", {{"fam", "ema"}, {"p", {5, 20}}, {"filtros", Json::array()}, {"stop", 1.5}, {"salida", "fija"},
                {"barras", 10}, {"be", 1}, {"sesion", false},
                {"entrada", {{"tipo", "stop"}, {"k", 0.3}, {"vence", 3}}}}}},
  };
  // the system's own candle file layout, with a stray header line
  pruebas::escribir(tmp.ruta() / "velas.csv", "time,open,high,low,close,volume\n" + velas_csv::csv(*horas_de_divisa()));
  const std::regex cabeza_re("velas de (\\S+): (\\d+) velas");
  const std::regex fila_re("^(compra|venta )  señal (\\S+ \\S+)  entrada (\\S+ \\S+) a \\S+  salida (\\S+ \\S+) a ");
  int iguales = 0, total = 0;
  for (const auto& caso : casos) {
    for (const auto& tf_json : caso["tfs"]) {
      const std::string tf = tf_json;
      const int lado = caso["lado"];
      SCOPED_TRACE(tf + " " + caso["gen"].dump());
      const auto [rc, salida] =
          correr({exportar(caso["gen"], lado, "G00042", tf.c_str()), "--comprobar", (tmp.ruta() / "velas.csv").string()});
      ASSERT_EQ(rc, 0) << salida;
      std::vector<Fila> robot;
      std::istringstream lineas(salida);
      std::smatch m;
      ASSERT_TRUE(std::regex_search(salida, m, cabeza_re)) << salida;
      EXPECT_EQ(m[1], tf);
      const size_t velas_robot = std::stoul(m[2]);
      size_t al_entrar = 0;  // trades that end on their entry bar
      for (std::string l; std::getline(lineas, l);)
        if (std::regex_search(l, m, fila_re)) {
          robot.emplace_back(m[2], m[4], m[1] == "compra" ? 1 : -1);
          al_entrar += m[3] == m[4];
        }
      // Without a target a trade is not closed at its entry price at once.
      if (caso.value("sin_objetivo", false)) {
        EXPECT_LT(al_entrar * 4, robot.size()) << salida;
      }
      const auto motor = del_motor(horas_de_divisa(), caso["gen"], lado, tf);
      generador::LabGen lab(motor::Mercados{{{"forex", "EURUSD"}, horas_de_divisa()}},
                            std::make_shared<const motor::Minutos>());
      EXPECT_EQ(velas_robot, static_cast<size_t>(lab.datos({"forex", "EURUSD"}, tf)->n));
      EXPECT_GE(motor.size(), 3u);
      EXPECT_EQ(robot, motor) << salida;
      ++total;
      iguales += robot == motor;
    }
  }
  std::printf("--comprobar igual que el motor: %d de %d estrategias\n", iguales, total);
}

TEST_F(IbRobot, ComprobarExplicaUnArchivoMalo) {
  const std::string robot = exportar({{"fam", "rsi"}, {"p", {14, 30}}, {"filtros", Json::array()}, {"stop", 2}, {"tp", 2}, {"salida", "fija"},
                                      {"barras", 24}, {"be", 0}, {"sesion", false}},
                                     1);
  pruebas::escribir(tmp.ruta() / "malo.csv", "1704153600,1,2,0.5,1.5,10\n1704157200,1,x,0.5,1.5,10\n");
  const std::pair<std::string, std::string> casos[] = {
      {(tmp.ruta() / "malo.csv").string(), "línea 2"},
      {(tmp.ruta() / "no_existe.csv").string(), "No se puede leer"},
  };
  for (const auto& [ruta, texto] : casos) {
    const auto [rc, salida] = correr({robot, "--comprobar", ruta});
    EXPECT_EQ(rc, 2) << salida;
    EXPECT_NE(salida.find(texto), std::string::npos) << salida;
    EXPECT_EQ(salida.find("Traceback"), std::string::npos) << salida;
  }
}

// The live run on hourly EURUSD: a history that ends with the forming bar of
// a signal candle, a change of that bar, the next bar (which closes the
// signal candle) and a change of it; then the connection drops.
class IbRobotVivo : public IbRobot {
 protected:
  const Json gen = {{"fam", "ema"}, {"p", {5, 20}}, {"filtros", Json::array()}, {"stop", 2}, {"tp", 3}, {"salida", "fija"},
                    {"barras", 24}, {"be", 0}, {"sesion", false}};

  // The first bar with a buy signal the engine would take.
  size_t senal() {
    const motor::Datos D(velas());
    generador::LabGen lab(motor::Mercados{}, std::make_shared<const motor::Minutos>());
    const auto m = lab.mascaras({"forex", "EURUSD"}, D, gen, 1);
    // after the history the robot needs before it trades (1650 candles)
    for (size_t i = 1700; i + 2 < m->size(); ++i)
      if ((*m)[i] && D.atr[i] > 0) return i;
    ADD_FAILURE() << "sin señal";
    return 300;
  }

  // The bars from `desde` to the signal bar `s`, prices times `escala`.
  Json guion(size_t s, Json cuentas, size_t desde = 0, double escala = 1.0) {
    const auto& d = *velas();
    auto barra = [&](size_t i) {
      Json b = fila(d, i);
      for (size_t k = 1; k <= 4; ++k) b[k] = b[k].get<double>() * escala;
      return b;
    };
    Json barras = Json::array();
    for (size_t i = desde; i <= s; ++i) barras.push_back(barra(i));
    barras.back()[4] = d.open[s] * escala;  // the forming bar before it reached its close
    return {{"cuentas", cuentas},
            {"capital", 100000},
            {"barras", barras},
            {"pasos", {{{"cambia", barra(s)}}, {{"nueva", barra(s + 1)}}, {{"cambia", barra(s + 1)}}}}};
  }

  // The robot's file text with `de` replaced by `a` (which must be there).
  static void cambiar(std::string& t, const std::string& de, const std::string& a) {
    const auto p = t.find(de);
    ASSERT_NE(p, std::string::npos) << de;
    t.replace(p, de.size(), a);
  }

  static std::vector<Json> de(const std::vector<Json>& llamadas, const char* que) {
    std::vector<Json> r;
    for (const auto& l : llamadas)
      if (l["que"] == que) r.push_back(l);
    return r;
  }
};

TEST_F(IbRobotVivo, CuentaDemoEntraConStopYObjetivoAlCierreDeLaVela) {
  const size_t s = senal();
  const auto [rc, llamadas] = en_vivo(exportar(gen, 1), guion(s, {"DU1234567"}));
  EXPECT_EQ(rc, 3) << salida_;  // the dropped connection ends the run
  EXPECT_NE(salida_.find("conexión"), std::string::npos) << salida_;

  const auto conexion = de(llamadas, "connect");
  ASSERT_EQ(conexion.size(), 1u);
  EXPECT_EQ(conexion[0]["host"], "127.0.0.1");
  EXPECT_EQ(conexion[0]["port"], 7497);
  EXPECT_EQ(conexion[0]["clientId"], 142);
  const auto historia = de(llamadas, "reqHistoricalData");
  ASSERT_EQ(historia.size(), 1u);
  EXPECT_EQ(historia[0]["barSizeSetting"], "1 hour");
  EXPECT_EQ(historia[0]["useRTH"], false);
  EXPECT_EQ(historia[0]["formatDate"], 2);
  EXPECT_EQ(historia[0]["keepUpToDate"], true);
  // enough days of hourly bars for the robot's base history
  int dias = 0;
  char unidad = 0;
  ASSERT_EQ(std::sscanf(historia[0]["durationStr"].get<std::string>().c_str(), "%d %c", &dias, &unidad), 2);
  EXPECT_GE(unidad == 'Y' ? dias * 365 : dias, 1600 / 24 * 7 / 5);

  const auto ordenes = de(llamadas, "placeOrder");
  ASSERT_EQ(ordenes.size(), 3u) << salida_;
  const motor::Datos D(velas());
  const double c = D.c[s], dist = 2 * D.atr[s], tick = 5e-05;
  const Json &padre = ordenes[0]["orden"], &stop = ordenes[1]["orden"], &objetivo = ordenes[2]["orden"];
  for (const auto& o : ordenes) EXPECT_EQ(o["paso"], 2) << "solo al cierre de la vela de la señal";
  EXPECT_EQ(padre["orderType"], "MKT");
  EXPECT_EQ(padre["action"], "BUY");
  EXPECT_EQ(padre["totalQuantity"], std::floor(100000 / c));
  EXPECT_EQ(stop["orderType"], "STP");
  EXPECT_EQ(objetivo["orderType"], "LMT");
  for (const Json* o : {&stop, &objetivo}) {
    EXPECT_EQ((*o)["action"], "SELL");
    EXPECT_EQ((*o)["parentId"], padre["orderId"]);
    EXPECT_EQ((*o)["tif"], "GTC");
    EXPECT_EQ((*o)["totalQuantity"], padre["totalQuantity"]);
  }
  const double ps = stop["auxPrice"], po = objetivo["lmtPrice"];
  EXPECT_NEAR(ps, c - dist, tick / 2 + 1e-9);
  EXPECT_NEAR(po, c + 3 * dist, tick / 2 + 1e-9);
  for (double p : {ps, po}) EXPECT_NEAR(p / tick, std::round(p / tick), 1e-6) << p;
  EXPECT_EQ(objetivo["transmit"], true);
}

TEST_F(IbRobotVivo, TamanoPorRiesgoYPosicionPrevia) {
  const size_t s = senal();
  const std::string robot = exportar(gen, 1);
  std::string t = pruebas::leer(robot);
  const std::string de_capital = "'modo_tamano': 'capital', 'riesgo_pct': 1.0";
  ASSERT_NE(t.find(de_capital), std::string::npos);
  t.replace(t.find(de_capital), de_capital.size(), "'modo_tamano': 'riesgo', 'riesgo_pct': 0.5");
  pruebas::escribir(robot, t);
  // risk: 0.5 % of the capital to the stop, capped by the leverage of 30
  const motor::Datos D(velas());
  const double c = D.c[s], dist = 2 * D.atr[s];
  auto [rc, llamadas] = en_vivo(robot, guion(s, {"DU1"}));
  auto ordenes = de(llamadas, "placeOrder");
  ASSERT_EQ(ordenes.size(), 3u) << salida_;
  EXPECT_EQ(ordenes[0]["orden"]["totalQuantity"], std::floor(100000 * std::min(0.005 / (dist / c), 30.0) / c));
  // a position the account already holds in the contract: no new entry
  Json g = guion(s, {"DU1"});
  g["posiciones"] = {{"DU1", "EUR", "CASH", 20000}};
  std::tie(rc, llamadas) = en_vivo(robot, g);
  EXPECT_EQ(rc, 3) << salida_;
  EXPECT_TRUE(de(llamadas, "placeOrder").empty()) << salida_;
  EXPECT_NE(salida_.find("ya tiene posición"), std::string::npos) << salida_;
}

TEST_F(IbRobotVivo, CuentaRealRechazadaSalvoPermiso) {
  const size_t s = senal();
  const std::string robot = exportar(gen, 1);
  const std::string texto = pruebas::leer(robot);
  struct Caso {
    Json cuentas;
    const char* cuenta;
    bool permitir;
    bool opera;
  };
  const Caso casos[] = {
      {{"U1234567"}, "", false, false},            // a real account
      {{"DU111", "U222"}, "", false, false},       // any real account among those reported
      {{"DU111", "U222"}, "DU111", false, true},  // the paper one chosen
      {{"DU111"}, "DU999", false, false},          // an account TWS does not report
      {{"U1234567"}, "", true, true},              // real, allowed
  };
  for (const auto& caso : casos) {
    std::string t = texto;
    cambiar(t, "'cuenta': ''", std::string("'cuenta': '") + caso.cuenta + "'");
    if (caso.permitir) cambiar(t, "'permitir_cuenta_real': False", "'permitir_cuenta_real': True");
    pruebas::escribir(robot, t);
    const auto [rc, llamadas] = en_vivo(robot, guion(s, caso.cuentas));
    const std::string que = comun::dumps(caso.cuentas) + " " + caso.cuenta;
    if (caso.opera) {
      EXPECT_EQ(rc, 3) << que << salida_;
      EXPECT_EQ(de(llamadas, "placeOrder").size(), 3u) << que << salida_;
      for (const auto& o : de(llamadas, "placeOrder")) {
        if (*caso.cuenta) {
          EXPECT_EQ(o["orden"]["account"], caso.cuenta);
        }
      }
    } else {
      EXPECT_EQ(rc, 2) << que << salida_;
      EXPECT_TRUE(de(llamadas, "placeOrder").empty()) << que;
      EXPECT_TRUE(de(llamadas, "reqHistoricalData").empty()) << que;
      EXPECT_NE(salida_.find("cuenta"), std::string::npos) << salida_;
    }
  }
}

// A USD account trading pairs quoted in other currencies: the robot asks TWS
// for the quote currency's rate, so 1 % risk loses 1 % of the account at the
// stop and "capital" buys the account's worth, whatever the pair.
TEST_F(IbRobotVivo, TamanoEnLaMonedaDeLaCuenta) {
  const size_t s = senal();
  const Json cambios = {{"USDCHF", 0.9}, {"USDJPY", 150.0}, {"EURGBP", 0.85}, {"GBPUSD", 1.27}, {"EURUSD", 1.08}};
  struct Caso {
    const char* mercado;
    double precio;  // the pair's price level
    double cambio;  // USD per unit of the quote currency
  };
  const Caso casos[] = {
      {"USDCHF", 0.9, 1 / 0.9}, {"USDJPY", 150.0, 1 / 150.0}, {"EURGBP", 0.85, 1.27}, {"EURUSD", 1.08, 1.0}};
  const motor::Datos D(velas());
  for (const auto& caso : casos) {
    const std::string base = exportar(gen, 1, "G00042", "1h", caso.mercado);
    const std::string texto = pruebas::leer(base);
    for (const char* modo : {"riesgo", "capital"}) {
      SCOPED_TRACE(std::string(caso.mercado) + " " + modo);
      std::string t = texto;
      cambiar(t, "'modo_tamano': 'capital'", std::string("'modo_tamano': '") + modo + "'");
      pruebas::escribir(base, t);
      const double escala = caso.precio / D.c[s];
      Json g = guion(s, {"DU1"}, 0, escala);
      g["cambios"] = cambios;
      const auto [rc, llamadas] = en_vivo(base, g);
      const auto ordenes = de(llamadas, "placeOrder");
      ASSERT_EQ(ordenes.size(), 3u) << salida_;
      const double q = ordenes[0]["orden"]["totalQuantity"], c = D.c[s] * escala;
      if (std::string(modo) == "riesgo") {
        const double perdida = q * (c - ordenes[1]["orden"]["auxPrice"].get<double>()) * caso.cambio;
        EXPECT_NEAR(perdida / 100000, 0.01, 0.0002);
      } else {
        EXPECT_NEAR(q * c * caso.cambio / 100000, 1.0, 0.001);
      }
      // the rate came from TWS, never from the pair traded when it was the account's own
      EXPECT_EQ(de(llamadas, "reqHistoricalData").size(), std::string(caso.mercado) == "EURUSD" ? 1u : 2u);
    }
  }
  // no rate from TWS: no trade, and the robot says why
  Json g = guion(s, {"DU1"}, 0, 0.9 / D.c[s]);
  g["cambios"] = Json{{"USDCHF", 0.9}};
  g["moneda"] = "EUR";
  const auto [rc, llamadas] = en_vivo(exportar(gen, 1, "G00042", "1h", "USDCHF"), g);
  EXPECT_EQ(rc, 3) << salida_;
  EXPECT_TRUE(de(llamadas, "placeOrder").empty()) << salida_;
  EXPECT_NE(salida_.find("no da el cambio de CHF a la moneda de la cuenta (EUR)"), std::string::npos) << salida_;
}

// With less history than the indicators need the robot says so and opens
// nothing; the same signal with the whole history trades.
TEST_F(IbRobotVivo, HistoriaCortaAvisaYNoOpera) {
  const size_t s = senal();
  const auto [rc, llamadas] = en_vivo(exportar(gen, 1), guion(s, {"DU1"}, s - 400));
  EXPECT_EQ(rc, 3) << salida_;
  EXPECT_TRUE(de(llamadas, "placeOrder").empty()) << salida_;
  EXPECT_NE(salida_.find("IB solo ha dado 400 velas de 1h y la estrategia necesita 1650"), std::string::npos)
      << salida_;
}

// Every generated robot compiles, whatever its market and candle plan.
TEST_F(IbRobot, RobotsGeneradosCompilan) {
  const Json gen = {{"fam", "rsi"}, {"p", {14, 30}}, {"filtros", Json::array()}, {"stop", 2}, {"tp", 2}, {"salida", "fija"},
                    {"barras", 24}, {"be", 0}, {"sesion", true},
                    {"entrada", {{"tipo", "limite"}, {"k", 0.5}, {"vence", 2}}}};
  const Json mercados[] = {
      {{"clase", "forex"}, {"mercado", "EURUSD"}, {"tf", "1h"}},
      {{"clase", "accion"}, {"mercado", "AAPL"}, {"tf", "4h"}},
      {{"clase", "etf"}, {"mercado", "Y-SPY"}, {"tf", "1d"}, {"cartera", {"Y-SPY", "Y-QQQ"}}},
      {{"clase", "cripto"}, {"mercado", "BTCUSDT"}, {"tf", "15m"}},
      {{"clase", "materia"}, {"mercado", "XTIUSD"}, {"tf", "1h"}},
      {{"clase", "indice"}, {"mercado", "USA500IDXUSD"}, {"tf", "1h"}},
  };
  size_t archivos = 0;
  for (Json x : mercados) {
    x.update(Json{{"id", "G00777"}, {"gen", gen}, {"lado", -1}});
    const Json r = llevar_ib::exportar(x);
    ASSERT_TRUE(r["ok"]) << x << r["texto"];
    for (const auto& a : r["archivos"]) {
      const auto [rc, salida] = correr({"-m", "py_compile", a["ruta"].get<std::string>()});
      EXPECT_EQ(rc, 0) << a["nombre"] << salida;
      ++archivos;
    }
  }
  EXPECT_EQ(archivos, 7u);
}

}  // namespace
