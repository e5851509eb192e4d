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

  // The path of the robot of a forex EURUSD hourly strategy.
  static std::string exportar(const Json& gen, int lado, const char* id = "G00042") {
    const Json r = llevar_ib::exportar(
        {{"id", id}, {"gen", gen}, {"lado", lado}, {"mercado", "EURUSD"}, {"tf", "1h"}, {"clase", "forex"}});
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

std::vector<Fila> del_motor(const Json& gen, int lado) {
  generador::instalar();
  const motor::Datos D(velas());
  const Json c = generador::dic({{"clase", "forex"}, {"sim", "EURUSD"}, {"tf", "1h"}, {"lado", lado}}, gen);
  generador::LabGen lab(motor::Mercados{}, std::make_shared<const motor::Minutos>());
  const auto s = lab.sen({"forex", "EURUSD"}, c, D);
  std::vector<Fila> r;
  for (const auto& o : motor::simular(D, s->de_compra(), s->de_venta(), c, 0, D.n))
    r.emplace_back(hora(D.ts[o.vela]), hora(D.ts[o.salida]), o.lado);
  return r;
}

TEST_F(IbRobot, ComprobarDaLasOperacionesDelMotor) {
  const Json casos[] = {
      // next-open entry, fixed stop and target
      {{"lado", 1},
       {"gen", {{"fam", "rsi"}, {"p", {14, 30}}, {"filtros", Json::array()}, {"stop", 2}, {"tp", 2},
                {"salida", "fija"}, {"barras", 24}, {"be", 0}, {"sesion", false}}}},
      // stop entry, trailing stop, breakeven and the close of the New York day
      {{"lado", -1},
       {"gen", {{"fam", "ema"}, {"p", {5, 20}}, {"filtros", {{{"t", "adx"}, {"lim", 15}}}}, {"stop", 1.5}, {"tp", 0},
                {"salida", "arrastre"}, {"barras", 30}, {"be", 1}, {"sesion", true},
                {"entrada", {{"tipo", "stop"}, {"k", 0.3}, {"vence", 3}}}}}},
      // opposite-signal exit
      {{"lado", 1},
       {"gen", {{"fam", "macd"}, {"p", {12, 26}}, {"filtros", Json::array()}, {"stop", 3}, {"tp", 0}, {"salida", "contraria"}, {"barras", 50},
                {"be", 0}, {"sesion", false}}}},
  };
  // the system's own candle file layout, with a stray header line
  pruebas::escribir(tmp.ruta() / "velas.csv", "time,open,high,low,close,volume\n" + velas_csv::csv(*velas()));
  const std::regex fila_re("^(compra|venta )  señal (\\S+ \\S+)  entrada \\S+ \\S+ a \\S+  salida (\\S+ \\S+) a ");
  for (const auto& caso : casos) {
    const int lado = caso["lado"];
    const auto [rc, salida] = correr({exportar(caso["gen"], lado), "--comprobar", (tmp.ruta() / "velas.csv").string()});
    ASSERT_EQ(rc, 0) << salida;
    std::vector<Fila> robot;
    std::istringstream lineas(salida);
    for (std::string l; std::getline(lineas, l);) {
      std::smatch m;
      if (std::regex_search(l, m, fila_re)) robot.emplace_back(m[2], m[3], m[1] == "compra" ? 1 : -1);
    }
    const auto motor = del_motor(caso["gen"], lado);
    EXPECT_GT(motor.size(), 5u) << caso;
    EXPECT_EQ(robot, motor) << caso << "\n" << salida;
  }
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
    for (size_t i = 300; i + 2 < m->size(); ++i)
      if ((*m)[i] && D.atr[i] > 0) return i;
    ADD_FAILURE() << "sin señal";
    return 300;
  }

  Json guion(size_t s, Json cuentas) {
    const auto& d = *velas();
    Json barras = Json::array();
    for (size_t i = 0; i <= s; ++i) barras.push_back(fila(d, i));
    Json formando = fila(d, s);
    formando[4] = d.open[s];  // the forming bar before it reached its close
    barras.back() = formando;
    return {{"cuentas", cuentas},
            {"capital", 100000},
            {"barras", barras},
            {"pasos", {{{"cambia", fila(d, s)}}, {{"nueva", fila(d, s + 1)}}, {{"cambia", fila(d, s + 1)}}}}};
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
    auto cambiar = [&t](const std::string& de, const std::string& a) {
      const auto p = t.find(de);
      ASSERT_NE(p, std::string::npos) << de;
      t.replace(p, de.size(), a);
    };
    cambiar("'cuenta': ''", std::string("'cuenta': '") + caso.cuenta + "'");
    if (caso.permitir) cambiar("'permitir_cuenta_real': False", "'permitir_cuenta_real': True");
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
