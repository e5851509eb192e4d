// Exported NinjaScript strategies run under mono on the stand-in of
// NinjaTrader 8 (tests/stub: the chart's bars from a candle file, the orders
// filled the way the backtest engine fills them, in real time) and their
// trades compared with the engine's on the same candles: every signal family,
// every filter kind on its own and on a higher timeframe, every exit kind,
// market, stop and limit entries, grouped timeframes, regular-hours stocks and
// a portfolio.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <regex>
#include <sstream>
#include <thread>

#include <date/tz.h>

#include "generador/generador.hpp"
#include "llevar_metatrader/llevar_metatrader.hpp"
#include "llevar_metatrader/tests/estrategias_prueba.hpp"
#include "llevar_ninjatrader/llevar_ninjatrader.hpp"
#include "pruebas/mercados.hpp"
#include "pruebas/pruebas.hpp"

namespace {

using comun::Json;
namespace lm = llevar_metatrader;
namespace ln = llevar_ninjatrader;
namespace ep = estrategias_prueba;
namespace fs = std::filesystem;

constexpr std::int64_t MINUTO = 60 * pruebas::SEG;

// The chart the strategy runs on: bars with their start (in the table) and
// their end, both in UTC seconds for the end.
struct Grafico {
  motor::TablaPtr velas;
  std::vector<std::int64_t> fin;  // UTC seconds
};

// Strategy bars left to trade after the history the strategy loads.
constexpr int BARRAS_DE_PRUEBA = 1200;

unsigned semilla_de(const std::string& mercado) {
  unsigned s = 7;
  for (unsigned char c : mercado) s = s * 31 + c;
  return s;
}

// A random walk of n bars of `minutos` minutes from 07/01/2019, with whole
// volumes as NinjaTrader has them.
std::shared_ptr<motor::Tabla> paseo(const std::string& mercado, int n, int minutos) {
  auto velas = std::make_shared<motor::Tabla>(
      *pruebas::paseo(n, semilla_de(mercado), pruebas::utc(2019, 1, 7), minutos * MINUTO, 1000, true));
  for (double& v : velas->volume) v = std::round(v);
  return velas;
}

// A chart of `n` bars of `minutos` minutes around the clock.
Grafico continuo(const std::string& mercado, int n, int minutos) {
  Grafico g;
  g.velas = paseo(mercado, n, minutos);
  for (auto t : g.velas->t) g.fin.push_back(t / pruebas::SEG + minutos * 60);
  return g;
}

// A chart of regular New York hours of a stock, hourly: 09:30 to 15:30 and a
// short last bar from 15:30 to 16:00, weekdays only.
Grafico horas_regulares(const std::string& mercado, int n) {
  auto velas = paseo(mercado, n, 60);
  Grafico g;
  const date::time_zone* ny = date::locate_zone("America/New_York");
  date::local_days dia{date::year{2019} / 1 / 7};
  size_t k = 0;
  while (k < velas->t.size()) {
    const date::weekday ds{dia};
    if (ds != date::Saturday && ds != date::Sunday) {
      for (int h = 0; h < 7 && k < velas->t.size(); ++h, ++k) {
        const auto ini = ny->to_sys(dia + std::chrono::minutes(570 + 60 * h));
        const auto fin = ny->to_sys(dia + std::chrono::minutes(h == 6 ? 960 : 630 + 60 * h));
        velas->t[k] = std::chrono::duration_cast<std::chrono::seconds>(ini.time_since_epoch()).count() * pruebas::SEG;
        g.fin.push_back(std::chrono::duration_cast<std::chrono::seconds>(fin.time_since_epoch()).count());
      }
    }
    dia += date::days{1};
  }
  g.velas = velas;
  return g;
}

// A currency pair's chart: hourly bars around the clock from Sunday 17:00 to
// Friday 17:00 New York time, so the last 3h and 4h buckets and the day of a
// Friday end with the week and mostly not on their boundary.
Grafico divisa(const std::string& mercado, int n) {
  auto todo = paseo(mercado, n * 3 / 2, 60);
  auto velas = std::make_shared<motor::Tabla>();
  const date::time_zone* ny = date::locate_zone("America/New_York");
  Grafico g;
  for (size_t i = 0; i < todo->t.size() && static_cast<int>(velas->t.size()) < n; ++i) {
    const std::int64_t s = todo->t[i] / pruebas::SEG;
    const auto local = ny->to_local(date::sys_seconds{std::chrono::seconds{s}});
    const auto dia = date::floor<date::days>(local);
    const date::weekday ds{dia};
    const auto h = std::chrono::duration_cast<std::chrono::hours>(local - dia).count();
    if (ds == date::Saturday || (ds == date::Friday && h >= 17) || (ds == date::Sunday && h < 17)) continue;
    velas->t.push_back(todo->t[i]);
    velas->open.push_back(todo->open[i]);
    velas->high.push_back(todo->high[i]);
    velas->low.push_back(todo->low[i]);
    velas->close.push_back(todo->close[i]);
    velas->volume.push_back(todo->volume[i]);
    g.fin.push_back(s + 3600);
  }
  g.velas = velas;
  return g;
}

// How the chart's bars are laid out.
enum class Horario { continuo, bolsa, divisa };

// One trade as the engine sees it: signal and exit bars (strategy bars),
// side and gross return.
struct Operacion {
  std::int64_t senal, salida;
  int lado;
  double bruto;
};

// A trade the robot made, read from the stand-in's output.
struct OperacionRobot {
  int lado;
  std::int64_t senal, entrada, salida;  // chart bars
  double pe, px, cierre_previo;
  std::string como;
};

class ParidadNinja : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("TZ", "UTC", 1);
    tzset();
    ln::apuntar_aqui(pruebas::fuente("ninja"));
    generador::instalar();
  }

  // A strategy file to run with its chart, the engine's bars and trades.
  struct Trabajo {
    std::string nombre, clase, mercado, tf, ruta;
    Json x;  // the record of this market
    Grafico grafico;
    std::shared_ptr<motor::Datos> D;
    std::vector<Operacion> motor;
    std::int64_t desde = 0;  // first strategy bar the robot may trade
    std::string cuenta = "Sim101";
    int tiempo_real = 0;      // first chart bar run in real time
    bool sello_fin = false;   // executions stamped with the end of their bar
    std::string salida;       // what the stand-in wrote
  };

  static int historia_de(const std::string& codigo) {
    std::smatch m;
    static const std::regex re(R"(TvHistoria = (\d+);)");
    EXPECT_TRUE(std::regex_search(codigo, m, re));
    return m.empty() ? 1500 : std::stoi(m[1]);
  }

  // The jobs of the files of one exported strategy.
  std::vector<Trabajo> preparar(const Json& x, Horario horario = Horario::continuo) {
    const Json r = ln::exportar(x);
    EXPECT_TRUE(r["ok"]) << r["texto"];
    std::vector<Trabajo> out;
    if (!r["ok"]) return out;
    const std::string tf = x["tf"];
    const int mins = tf == "1d" ? 1440 : tf == "4h" ? 240 : tf == "3h" ? 180 : tf.back() == 'h' ? 60 * std::stoi(tf)
                                                                                                   : std::stoi(tf);
    const int mbase = std::min(mins, 60);
    // Chart bars of one strategy bar: a stock's day holds 7 session bars.
    const int factor = horario == Horario::bolsa && mins == 1440 ? 7 : mins / mbase;
    const Json mercados = x.contains("cartera") ? x["cartera"] : Json::array({x["mercado"]});
    for (size_t k = 0; k < r["archivos"].size(); ++k) {
      const Json& a = r["archivos"][k];
      Trabajo t;
      t.nombre = a["nombre"];
      t.ruta = a["ruta"];
      t.clase = t.nombre.substr(0, t.nombre.size() - 3);
      t.mercado = mercados[k];
      t.tf = tf;
      t.x = x;
      t.x["mercado"] = t.mercado;
      const int historia = historia_de(a["codigo"]);
      const int n = (historia + BARRAS_DE_PRUEBA) * factor;
      t.grafico = horario == Horario::bolsa    ? horas_regulares(t.mercado, n)
                  : horario == Horario::divisa ? divisa(t.mercado, n)
                                               : continuo(t.mercado, n, mbase);
      auto tabla = t.grafico.velas;
      if (factor > 1) tabla = std::make_shared<const motor::Tabla>(motor::remuestrear(*tabla, mins * MINUTO));
      t.D = std::make_shared<motor::Datos>(tabla);
      t.desde = historia - 1;
      out.push_back(std::move(t));
    }
    return out;
  }

  static void del_motor(Trabajo& t) {
    const Json& x = t.x;
    const int lado = x["lado"].get<double>() > 0 ? 1 : -1;
    const Json c = generador::dic(
        {{"clase", x["clase"]}, {"sim", x["mercado"]}, {"tf", x["tf"]}, {"lado", lado}}, x["gen"]);
    generador::LabGen lab(motor::Mercados{}, std::make_shared<const motor::Minutos>());
    const auto s = lab.sen({x["clase"].get<std::string>(), x["mercado"].get<std::string>()}, c, *t.D);
    for (const auto& o : motor::simular(*t.D, s->de_compra(), s->de_venta(), c, t.desde, t.D->n))
      t.motor.push_back({o.vela, o.salida, o.lado, o.bruto});
  }

  // Compiles every strategy with the stand-in and its runner, then runs the
  // jobs in a few mono processes at once.
  void correr(std::vector<Trabajo>& trabajos) {
    std::vector<std::string> orden{"mcs", "-langversion:5", "-nologo", "-out:" + (tmp.ruta() / "banco.exe").string(),
                                   pruebas::fuente("llevar_ninjatrader/tests/stub/NinjaTrader.cs").string(),
                                   pruebas::fuente("llevar_ninjatrader/tests/stub/Banco.cs").string()};
    for (const auto& t : trabajos) orden.push_back(t.ruta);
    const auto c = pruebas::ejecutar(orden);
    ASSERT_EQ(c.codigo, 0) << c.salida.substr(0, 4000);
    constexpr size_t PROCESOS = 4;
    std::vector<std::string> listas(PROCESOS);
    for (size_t k = 0; k < trabajos.size(); ++k) {
      auto& t = trabajos[k];
      const fs::path velas = tmp.ruta() / (t.clase + "_" + std::to_string(k) + ".csv");
      std::string csv;
      const auto& v = *t.grafico.velas;
      char linea[256];
      for (size_t j = 0; j < v.t.size(); ++j) {
        std::snprintf(linea, sizeof linea, "%lld,%.17g,%.17g,%.17g,%.17g,%.17g\n",
                      static_cast<long long>(t.grafico.fin[j]), v.open[j], v.high[j], v.low[j], v.close[j],
                      v.volume[j]);
        csv += linea;
      }
      pruebas::escribir(velas, csv);
      t.salida = (tmp.ruta() / (t.clase + "_" + std::to_string(k) + ".txt")).string();
      listas[k % PROCESOS] += t.clase + "\t" + velas.string() + "\t" + t.salida + "\t" + t.cuenta + "\t" +
                              std::to_string(t.tiempo_real) + "\t" + (t.sello_fin ? "fin" : "inicio") + "\n";
    }
    std::vector<std::thread> hilos;
    std::vector<pruebas::Ejecucion> res(PROCESOS);
    for (size_t p = 0; p < PROCESOS; ++p) {
      if (listas[p].empty()) continue;
      const fs::path lista = tmp.ruta() / ("trabajos" + std::to_string(p) + ".txt");
      pruebas::escribir(lista, listas[p]);
      hilos.emplace_back([&, p, lista] { res[p] = pruebas::ejecutar({"mono", (tmp.ruta() / "banco.exe").string(),
                                                                    lista.string()}); });
    }
    for (auto& h : hilos) h.join();
    for (const auto& r : res) EXPECT_EQ(r.codigo, 0) << r.salida.substr(0, 2000);
  }

  // The strategy bar of chart bar j.
  static std::int64_t barra(const Trabajo& t, std::int64_t j) {
    const auto& ts = t.D->ts;
    const std::int64_t inicio = t.grafico.velas->t[j];
    return std::upper_bound(ts.begin(), ts.end(), inicio) - ts.begin() - 1;
  }

  // Empty when the robot traded like the engine; else what differs.
  static std::string comparar(const Trabajo& t, std::vector<std::string>* impresos = nullptr) {
    std::vector<OperacionRobot> robot;
    std::string error;
    std::istringstream lineas(pruebas::leer(t.salida));
    for (std::string l; std::getline(lineas, l);) {
      if (l.rfind("error,", 0) == 0) error = l;
      if (l.rfind("print,", 0) == 0 && impresos) impresos->push_back(l.substr(6));
      if (l.rfind("op,", 0) != 0) continue;
      std::vector<std::string> c;
      std::istringstream campos(l);
      for (std::string s; std::getline(campos, s, ',');) c.push_back(s);
      if (c.size() < 9) return "línea mala: " + l;
      robot.push_back({std::stoi(c[1]), std::stoll(c[2]), std::stoll(c[3]), std::stoll(c[5]), std::stod(c[4]),
                       std::stod(c[6]), std::stod(c[8]), c[7]});
    }
    if (!error.empty()) return error;
    // Trades whose signal comes after the history and, for the engine, that
    // end before the last bars (the robot may still hold the last one).
    std::vector<Operacion> m;
    for (const auto& o : t.motor)
      if (o.salida < t.D->n - 3) m.push_back(o);
    const std::int64_t hasta = m.empty() ? -1 : m.back().senal;
    std::vector<OperacionRobot> r;
    for (const auto& o : robot) {
      const std::int64_t s = barra(t, o.senal);
      if (s >= t.desde && s <= hasta) r.push_back(o);
    }
    std::ostringstream d;
    for (size_t k = 0; k < std::max(m.size(), r.size()); ++k) {
      if (k >= m.size() || k >= r.size()) {
        d << "el motor hace " << m.size() << " operaciones y el robot " << r.size() << "\n";
        break;
      }
      const auto& a = m[k];
      const auto& b = r[k];
      const double bruto = b.salida < 0 ? NAN : b.lado * (b.px / b.pe - 1);
      const double al_cierre = b.lado * (b.cierre_previo / b.pe - 1);
      const bool igual_senal = barra(t, b.senal) == a.senal && b.lado == a.lado;
      const bool misma_salida = b.salida >= 0 && barra(t, b.salida) == a.salida && std::abs(bruto - a.bruto) < 1e-9;
      // An exit at the close of a bar is the robot's market exit at the next open.
      const bool salida_al_cierre = b.salida > 0 && b.como == "mercado" && barra(t, b.salida - 1) == a.salida &&
                                    barra(t, b.salida) == a.salida + 1 && std::abs(al_cierre - a.bruto) < 1e-9;
      if (!igual_senal || !(misma_salida || salida_al_cierre)) {
        d << "operación " << k << ": motor señal " << a.senal << " salida " << a.salida << " bruto " << a.bruto
          << "; robot señal " << barra(t, b.senal) << " entrada " << barra(t, b.entrada) << " salida "
          << (b.salida < 0 ? -1 : barra(t, b.salida)) << " (" << b.como << ") bruto " << bruto << "\n";
        break;
      }
    }
    return d.str();
  }

  pruebas::DatosTemporales datos;
  pruebas::CarpetaTemporal tmp;
};

// A filter of kind `t` that lets a good share of bars through.
Json filtro_abierto(const std::string& t) {
  Json f = ep::filtro(t, true);
  f["lim"] = t == "adx" ? 20 : t == "cci_zona" ? 0 : 50;
  f["k"] = 1.0;
  f["dias"] = {0, 1, 2, 3};
  f["meses"] = {2, 3, 4, 5, 6, 7};
  f["desde"] = 2;
  f["hasta"] = 22;
  return f;
}

// One strategy per signal family with one filter each: every filter kind on
// the strategy's own timeframe, then every kind that may move on 4h candles.
std::vector<Json> una_por_familia() {
  auto todas = ep::una_por_familia();
  std::vector<const generador::Filtro*> movibles;
  for (const auto& k : generador::FILTROS)
    if (!k.sin_tf) movibles.push_back(&k);
  const size_t propios = generador::FILTROS.size();
  for (size_t k = 0; k < todas.size(); ++k) {
    Json f;
    if (k < propios) {
      f = filtro_abierto(std::string(generador::FILTROS[k].clave));
    } else {
      f = filtro_abierto(std::string(movibles[(k - propios) % movibles.size()]->clave));
      f["tf"] = "4h";
    }
    todas[k]["gen"]["filtros"] = Json::array({f});
  }
  return todas;
}

// Exits and entries cycled over the strategies of one family each.
Json variar(Json x, size_t k) {
  Json& g = x["gen"];
  switch (k % 6) {
    case 0:
      break;  // next-open entry, fixed stop and target
    case 1:
      g["salida"] = "arrastre";
      g["tp"] = 0;
      break;
    case 2:
      g["salida"] = "contraria";
      g["barras"] = 60;
      break;
    case 3:
      g["entrada"] = {{"tipo", "stop"}, {"k", 0.3}, {"vence", 3}};
      g["be"] = 1;
      break;
    case 4:
      g["entrada"] = {{"tipo", "limite"}, {"k", 0.2}, {"vence", 2}};
      g["sesion"] = true;
      break;
    case 5:
      g["barras"] = 8;
      g["be"] = 0.5;
      g["salida"] = "arrastre";
      break;
  }
  return x;
}

TEST_F(ParidadNinja, LasEstrategiasExportadasOperanComoElMotor) {
  std::vector<Trabajo> trabajos;
  auto sumar = [&](const Json& x, Horario h = Horario::continuo) {
    for (auto& t : preparar(x, h)) trabajos.push_back(std::move(t));
  };
  const auto familias = una_por_familia();
  for (size_t k = 0; k < familias.size(); ++k) sumar(variar(familias[k], k));
  // Other timeframes: 15 minutes, 4h and 1d built from hourly bars.
  Json g = ep::genoma("ema", {5, 20}, Json::array());
  sumar(ep::estrategia("G00301", g, "GBPUSD", "15m", "forex"));
  g["salida"] = "arrastre";
  sumar(ep::estrategia("G00302", g, "AUDUSD", "4h", "forex", -1));
  Json d = ep::genoma("rsi", {14, 30}, {{{"t", "tendencia"}, {"n", 50}}});
  d["salida"] = "arrastre";
  sumar(ep::estrategia("G00303", d, "US500", "1d", "indice"));
  // Regular hours of a stock, closing at the end of the New York day.
  Json s = ep::genoma("donchian", {20}, Json::array());
  s["sesion"] = true;
  s["barras"] = 30;
  sumar(ep::estrategia("G00304", s, "AAPL", "1h", "accion"), Horario::bolsa);
  // A portfolio of two markets.
  Json c = ep::estrategia("G00305", ep::genoma("macd", {12, 26}, Json::array()), "EURUSD", "1h", "forex");
  c["cartera"] = {"EURUSD", "USDJPY"};
  sumar(c);

  for (auto& t : trabajos) del_motor(t);
  correr(trabajos);
  size_t iguales = 0, operan = 0;
  for (const auto& t : trabajos) {
    const std::string diferencia = comparar(t);
    iguales += diferencia.empty();
    operan += t.motor.size() >= 3;
    EXPECT_EQ(diferencia, "") << t.nombre << " (" << t.x["gen"]["fam"] << ", " << t.tf << ")";
  }
  std::printf("%zu de %zu estrategias operan como el motor; %zu hacen 3 operaciones o más\n", iguales,
              trabajos.size(), operan);
  // Candle patterns this random walk seldom draws trade little; the rest must.
  EXPECT_GE(operan, trabajos.size() * 2 / 3);
}

// Exits managed after a stop or a limit entry (on the fill bar only the stop
// counts: a near target that the fill bar reaches waits for the next bar), a
// daily stock on its 60-minute session bars and a currency pair's Fridays on
// grouped bars (the bucket closes with the session), each run with executions
// stamped at the start and at the end of their bar: the same trades.
TEST_F(ParidadNinja, EntradasPendientesSesionesYSellos) {
  std::vector<Trabajo> trabajos;
  auto sumar = [&](const Json& x, Horario h = Horario::continuo) {
    for (auto& t : preparar(x, h)) trabajos.push_back(std::move(t));
  };
  const Json entradas[] = {{{"tipo", "stop"}, {"k", 0.3}, {"vence", 3}}, {{"tipo", "limite"}, {"k", 0.2}, {"vence", 2}}};
  const std::pair<const char*, Json> familias[] = {
      {"ema", {5, 20}}, {"rsi", {14, 35}}, {"donchian", {20}}, {"macd", {12, 26}}};
  int id = 330;
  for (const auto& en : entradas) {
    for (int salida = 0; salida < 4; ++salida) {
      const auto& [fam, p] = familias[salida];
      Json g = ep::genoma(fam, p, Json::array());
      g["entrada"] = en;
      if (salida == 0) {
        g["salida"] = "arrastre";
        g["tp"] = 0;
      } else if (salida == 1) {
        g["tp"] = 4;
        g["be"] = 0.5;
      } else if (salida == 2) {
        g["salida"] = "contraria";
        g["barras"] = 60;
      } else {
        g["stop"] = 1;
        g["tp"] = 0.5;
      }
      sumar(ep::estrategia("G00" + std::to_string(id++), g, "EURUSD", "1h", "forex", salida % 2 ? -1 : 1));
    }
  }
  Json g = ep::genoma("ema", {5, 20}, Json::array());
  sumar(ep::estrategia("G00" + std::to_string(id++), g, "AAPL", "1d", "accion"), Horario::bolsa);
  g["entrada"] = entradas[0];
  g["salida"] = "arrastre";
  sumar(ep::estrategia("G00" + std::to_string(id++), g, "MSFT", "1d", "accion", -1), Horario::bolsa);
  const std::pair<const char*, int> divisas[] = {{"3h", 1}, {"4h", -1}, {"1d", 1}};
  for (const auto& [tf, lado] : divisas) {
    g = ep::genoma(lado > 0 ? "ema" : "rsi", lado > 0 ? Json{5, 20} : Json{14, 35}, Json::array());
    g["salida"] = "arrastre";
    sumar(ep::estrategia("G00" + std::to_string(id++), g, "GBPUSD", tf, "forex", lado), Horario::divisa);
  }
  const size_t n = trabajos.size();
  for (size_t k = 0; k < n; ++k) {
    del_motor(trabajos[k]);
    Trabajo fin = trabajos[k];
    fin.sello_fin = true;
    trabajos.push_back(fin);
  }
  correr(trabajos);
  size_t iguales[2] = {0, 0}, operan = 0;
  for (size_t k = 0; k < trabajos.size(); ++k) {
    const auto& t = trabajos[k];
    const std::string diferencia = comparar(t);
    iguales[t.sello_fin] += diferencia.empty();
    operan += k < n && t.motor.size() >= 3;
    EXPECT_EQ(diferencia, "") << t.nombre << " (" << t.x["gen"].dump() << ", " << t.tf << ", ejecuciones fechadas al "
                              << (t.sello_fin ? "final" : "comienzo") << " de la vela)";
  }
  std::printf("%zu y %zu de %zu estrategias operan como el motor (ejecuciones al comienzo y al final de la vela)\n",
              iguales[0], iguales[1], n);
  EXPECT_GE(operan, n * 2 / 3);
}

// A live account is refused unless the strategy is told otherwise, and a
// chart with less history than the strategy needs is named and not traded.
TEST_F(ParidadNinja, CuentaRealEHistoriaCorta) {
  Json g = ep::genoma("ema", {5, 20}, Json::array());
  auto trabajos = preparar(ep::estrategia("G00311", g, "EURUSD", "1h", "forex"));
  ASSERT_EQ(trabajos.size(), 1u);
  del_motor(trabajos[0]);
  Trabajo real = trabajos[0];
  real.cuenta = "U1234567";
  Trabajo corta = trabajos[0];
  const size_t n = 1400;
  auto velas = std::make_shared<motor::Tabla>(*corta.grafico.velas);
  for (auto* col : {&velas->open, &velas->high, &velas->low, &velas->close, &velas->volume}) col->resize(n);
  velas->t.resize(n);
  corta.grafico.velas = velas;
  corta.grafico.fin.resize(n);
  corta.tiempo_real = n - 1;  // the history first, as NinjaTrader runs it
  trabajos.push_back(real);
  trabajos.push_back(corta);
  correr(trabajos);
  EXPECT_EQ(comparar(trabajos[0]), "");
  for (size_t k : {1, 2}) {
    std::vector<std::string> impresos;
    const std::string r = comparar(trabajos[k], &impresos);
    EXPECT_NE(r.find("el robot 0"), std::string::npos) << r;
    ASSERT_FALSE(impresos.empty()) << pruebas::leer(trabajos[k].salida).substr(0, 500);
    EXPECT_NE(impresos[0].find(k == 1 ? "la cuenta U1234567 no es de simulación; no opera salvo que actives "
                                        "PermitirCuentaReal."
                                      : "solo hay 1400 velas de la estrategia y hacen falta 1650; no opera hasta "
                                        "tenerlas. Carga al menos 1650 velas de 60 minutos."),
              std::string::npos)
        << impresos[0];
  }
}

}  // namespace
