// The execution model: pending entries, breakeven, session close, and the
// engine's own results for strategies that use none of them.
#include <gtest/gtest.h>

#include <map>
#include <random>
#include <thread>

#include "generador/evaluacion/estrategia.hpp"
#include "generador/evaluacion/dias_ny.hpp"
#include "generador/evaluacion/ejecucion.hpp"
#include "generador/evaluacion/labgen.hpp"
#include "generador/tests/datos_prueba.hpp"

using generador::Json;
using motor::Cierre;

namespace {

struct Vela {
  double o, h, l, c;
};

// Bar 0 is the signal bar (close 100, ATR 2); the given bars follow it.
std::shared_ptr<const motor::Datos> tras_senal(const std::vector<Vela>& velas) {
  prueba::Columnas k;
  k.o = {100};
  k.h = {100};
  k.l = {100};
  k.c = {100};
  for (const auto& v : velas) {
    k.o.push_back(v.o);
    k.h.push_back(v.h);
    k.l.push_back(v.l);
    k.c.push_back(v.c);
  }
  k.atr.assign(k.c.size(), 2.0);
  return prueba::datos(k);
}

// A buy strategy with stop 1 ATR (distance 2) and target 2 stop distances.
Json estrategia(const Json& cambios = Json::object()) {
  Json c = {{"lado", 1}, {"filtro", 0}, {"salida", "fija"}, {"stop", 1.0}, {"tp", 2.0}, {"barras", 50},
            {"be", 0},   {"sesion", false}, {"gen", {{"fam", "rsi"}, {"entrada", nullptr}}}};
  c.update(cambios);
  return c;
}

const Json STOP_101 = {{"tipo", "stop"}, {"k", 0.5}, {"vence", 2}};  // buy stop at 101

std::optional<Cierre> operar2(const motor::Datos& D, std::int64_t i, int lado, const Json& c,
                              motor::VistaMascara opuesta = {}) {
  return generador::operar2(D, i, lado, generador::leer_reglas(c, false), opuesta);
}

struct CasoTrade {
  const char* nombre;
  Json cambios;
  std::vector<Vela> velas;
  double salida_precio;  // exit price
  std::int64_t salida;   // exit bar
  double entrada = 100;  // entry price
};

TEST(Operar2, OrdenDeLosPasosDentroDeCadaVela) {
  const Json sin_fin = {{"be", 1e9}};  // a breakeven that never triggers: the bar loop, engine rules
  const CasoTrade casos[] = {
      {"stop antes que objetivo en una vela", sin_fin, {{100, 100, 100, 100}, {99, 105, 97.5, 100}}, 98, 2},
      {"vela que abre bajo el stop sale a su apertura", sin_fin, {{100, 100, 100, 100}, {96.5, 97, 96, 96}}, 96.5, 2},
      {"vela que abre sobre el objetivo sale a su apertura", sin_fin, {{100, 100, 100, 100}, {105, 106, 104.5, 105}},
       105, 2},
      {"en la vela de entrada el stop es exacto", sin_fin, {{100, 100, 97, 99}}, 98, 1},
      {"en la vela de entrada el objetivo es exacto", sin_fin, {{100, 104.5, 100, 104}}, 104, 1},
      {"sin salida: cierre de la última vela", Json{{"be", 1e9}, {"barras", 2}},
       {{100, 101, 99, 100}, {100, 101, 99, 100}, {100, 101, 99, 100.5}, {100, 110, 90, 100}}, 100.5, 3},
      // The fill bar of a pending buy stop at 101 (stop 99, target 105).
      {"la vela del llenado ignora el objetivo", Json{{"gen", {{"entrada", STOP_101}}}},
       {{100.5, 106, 100, 104}, {105.5, 106, 105, 105}}, 105.5, 2, 101},
      {"la vela del llenado sale al stop exacto", Json{{"gen", {{"entrada", STOP_101}}}},
       {{100.5, 106, 98.5, 104}}, 99, 1, 101},
      // Breakeven at 1 stop distance: the stop goes to 100 once the high reaches 102.
      {"breakeven sube el stop a la entrada", Json{{"be", 1}},
       {{100, 102, 99.5, 101}, {101, 101.5, 99.9, 100}}, 100, 2},
      {"breakeven mueve el stop una sola vez", Json{{"be", 1}, {"tp", 10}},
       {{100, 102, 99.5, 101}, {101, 104, 101, 103}, {103, 103.5, 101, 102}, {102, 102, 99, 99.5}}, 100, 4},
      // Trailing stop at distance 2 behind the best price.
      {"arrastre: tras un máximo de 103 el stop es 101", Json{{"be", 1e9}, {"salida", "arrastre"}},
       {{100, 103, 99.5, 102}, {102, 102, 101.5, 101.8}, {101.5, 101.6, 100.9, 101}}, 101, 3},
      {"contraria: salida a la apertura siguiente", Json{{"be", 1e9}, {"salida", "contraria"}},
       {{100, 101, 99.5, 100}, {100.5, 101, 99.5, 100}, {100.7, 101, 99.5, 100}}, 100.7, 3},
      // A fixed exit with "tp" 0 has no target: a high of 106 does not exit.
      {"tp 0: sin objetivo", Json{{"be", 1e9}, {"tp", 0}, {"barras", 2}},
       {{100, 100, 100, 100}, {100, 106, 99.5, 101}, {101, 101, 101, 101.5}}, 101.5, 3},
      {"tp 0 tras una orden stop", Json{{"tp", 0}, {"barras", 2}, {"gen", {{"entrada", STOP_101}}}},
       {{100.5, 106, 100, 104}, {105.5, 106, 105, 105}, {105, 105, 105, 105.2}}, 105.2, 3, 101},
  };
  for (const auto& k : casos) {
    auto D = tras_senal(k.velas);
    motor::Mascara opuesta(D->n, 0);
    if (D->n > 2) opuesta[2] = 1;  // read in "contraria" mode only; one-candle cases have no bar 2
    const auto r = operar2(*D, 0, 1, estrategia(k.cambios), opuesta);
    ASSERT_TRUE(r) << k.nombre;
    EXPECT_EQ(r->salida, k.salida) << k.nombre;
    EXPECT_DOUBLE_EQ(r->bruto, k.salida_precio / k.entrada - 1) << k.nombre;
  }
}

// A genome without "tp" becomes a strategy with "tp" 0, held to its last bar.
TEST(Operar2, GenomaSinTpNoTieneObjetivo) {
  const Json gen = {{"fam", "rsi"}, {"p", {14, 30}}, {"filtros", Json::array()}, {"stop", 1.0},
                    {"salida", "fija"}, {"barras", 2}, {"sesion", false}};
  generador::instalar();  // a breakeven runs the generator's trade loop
  auto D = tras_senal({{100, 100, 100, 100}, {100, 106, 99.5, 101}, {101, 101, 101, 101.5}});
  for (const Json& be : {Json(0), Json(1e9)}) {
    Json g = gen;
    g["be"] = be;
    const Json c = generador::dic({{"clase", "forex"}, {"sim", "EURUSD"}, {"tf", "1h"}, {"lado", 1}}, g);
    EXPECT_EQ(c["tp"], 0);
    EXPECT_EQ(c["gen"]["tp"], 0);
    const auto r = motor::operar(*D, 0, 1, c, {});
    ASSERT_TRUE(r);
    EXPECT_EQ(r->salida, 3);
    EXPECT_DOUBLE_EQ(r->bruto, 101.5 / 100 - 1);
  }
}

TEST(Operar2, VentasConBreakevenYSinOperacion) {
  // A sell at 100 (stop 102): breakeven after a low of 98, then out at 100.
  auto D = tras_senal({{100, 100.5, 98, 99}, {99, 100.2, 98.5, 100}});
  auto r = operar2(*D, 0, -1, estrategia({{"be", 1}, {"tp", 10}}));
  ASSERT_TRUE(r);
  EXPECT_EQ(r->salida, 2);
  EXPECT_DOUBLE_EQ(r->bruto, 0.0);
  // No trade: the last bar signals, the order expires, or the ATR is not positive.
  EXPECT_FALSE(operar2(*D, 2, 1, estrategia({{"be", 1}})));
  auto sin_llenar = tras_senal({{100, 100.9, 99, 100}, {100, 100.9, 99, 100}, {102, 103, 102, 102}});
  EXPECT_FALSE(operar2(*sin_llenar, 0, 1, estrategia({{"gen", {{"entrada", STOP_101}}}})));
  EXPECT_TRUE(operar2(*sin_llenar, 0, 1, estrategia({{"gen", {{"entrada", {{"tipo", "stop"}, {"k", 0.5}, {"vence", 3}}}}}})));
  EXPECT_THROW(operar2(*D, 0, 1, estrategia({{"gen", {{"entrada", {{"tipo", "stop"}, {"k", 0.5}}}}}})),
               comun::ErrorPy);
}

TEST(Operar2, CierreAlFinalDelDiaDeNuevaYork) {
  // Hourly bars from 2024-01-02 00:00 UTC: New York's 2 January runs from
  // bar 5 (05:00 UTC) to bar 28. A trade signalled at bar 4 enters at the
  // first bar of that day and is out at the close of bar 28 at the latest,
  // even with an opposite signal on that bar.
  std::vector<Vela> velas(31, Vela{100, 100.5, 99.5, 100});
  velas[28].c = 101;
  prueba::Columnas k;
  for (const auto& v : velas) {
    k.o.push_back(v.o);
    k.h.push_back(v.h);
    k.l.push_back(v.l);
    k.c.push_back(v.c);
  }
  k.atr.assign(velas.size(), 2.0);
  auto D = prueba::datos(k);
  motor::Mascara opuesta(D->n, 0);
  opuesta[28] = 1;
  for (const char* salida : {"fija", "contraria"}) {
    auto r = operar2(*D, 4, 1, estrategia({{"sesion", true}, {"salida", salida}}), opuesta);
    ASSERT_TRUE(r) << salida;
    EXPECT_EQ(r->salida, 28) << salida;
    EXPECT_DOUBLE_EQ(r->bruto, 101.0 / 100 - 1) << salida;
  }
  // Without the session close the time limit decides.
  auto r = operar2(*D, 4, 1, estrategia({{"be", 1e9}, {"barras", 26}}));
  ASSERT_TRUE(r);
  EXPECT_EQ(r->salida, 30);
}

// ---------------------------------------------------------------------------
// simular2 with a scripted trade function: the result of a signal at each bar.

std::map<std::int64_t, std::optional<Cierre>> guion;
std::vector<std::pair<std::int64_t, int>> llamadas;

std::optional<Cierre> operar_guion(const motor::Datos&, std::int64_t i, int lado, const motor::Reglas&,
                                   motor::VistaMascara) {
  llamadas.emplace_back(i, lado);
  auto it = guion.find(i * 10 + lado);
  return it == guion.end() ? std::nullopt : it->second;
}

struct CasoSimular {
  const char* nombre;
  int lado_estrategia;
  std::vector<std::int64_t> compras, ventas;
  std::map<std::int64_t, std::optional<Cierre>> guion;  // key: bar * 10 + side
  std::vector<std::pair<std::int64_t, int>> llamadas;
  std::vector<motor::OperacionMercado> esperado;
};

TEST(Simular2, UnaOrdenOPosicionALaVez) {
  const CasoSimular casos[] = {
      {"una orden sin llenar bloquea sus 3 velas", 1, {10, 11, 13, 14}, {}, {}, {{10, 1}, {14, 1}}, {}},
      {"una orden llenada bloquea hasta su salida", 1, {10, 12, 13}, {}, {{101, Cierre{0.02, 12}}},
       {{10, 1}, {13, 1}}, {{10, 1, 0.02, 12}}},
      {"una salida en fin o después no cuenta ni bloquea", 1, {10, 11}, {}, {{101, Cierre{0.02, 40}}},
       {{10, 1}, {11, 1}}, {}},
      {"con ambos lados la venta va primero", 0, {20}, {20}, {{199, Cierre{-0.01, 22}}}, {{20, -1}},
       {{20, -1, -0.01, 22}}},
      {"la venta sin llenar bloquea la compra de su vela", 0, {20, 24}, {20}, {}, {{20, -1}, {24, 1}}, {}},
      {"solo largos no mira las ventas", 1, {}, {20}, {}, {}, {}},
      {"sin EMA 200 no hay candidato", 1, {3, 30}, {}, {}, {{30, 1}}, {}},
  };
  motor::Sustituto sustituto(&operar_guion);
  for (const auto& k : casos) {
    prueba::Columnas col;
    col.c.assign(40, 100.0);
    col.e200.assign(40, 90.0);
    col.e200[3] = prueba::NaN;
    auto D = prueba::datos(col);
    motor::Mascara compra(40, 0), venta(40, 0);
    for (auto i : k.compras) compra[i] = 1;
    for (auto i : k.ventas) venta[i] = 1;
    const Json c = estrategia({{"lado", k.lado_estrategia},
                               {"gen", {{"entrada", {{"tipo", "limite"}, {"k", 0.25}, {"vence", 3}}}}}});
    guion = k.guion;
    llamadas.clear();
    const auto r = generador::simular2(*D, compra, venta, generador::leer_reglas(c), 0, 40);
    EXPECT_EQ(llamadas, k.llamadas) << k.nombre;
    EXPECT_EQ(r, k.esperado) << k.nombre;
  }
}

// ---------------------------------------------------------------------------
// Without breakeven, session close or pending entry, the engine's results.

TEST(Ejecucion, SinExtrasIgualQueElMotorOperacionAOperacion) {
  generador::instalar();
  ASSERT_EQ(motor::detalle::operar_fn.load(), &generador::operar2);
  ASSERT_EQ(motor::detalle::simular_fn.load(), &generador::simular2);
  std::mt19937_64 azar(20240310);
  std::uniform_real_distribution<double> u(0, 1);
  const char* salidas[] = {"fija", "arrastre", "contraria"};
  int operaciones = 0;
  for (int ronda = 0; ronda < 30; ++ronda) {
    // A random walk with gaps, wicks and an ATR that is missing at the start.
    const int n = 400;
    prueba::Columnas k;
    double p = 100;
    for (int i = 0; i < n; ++i) {
      const double o = p * (1 + (u(azar) - 0.5) * 0.01);
      const double c = o * (1 + (u(azar) - 0.5) * 0.03);
      k.o.push_back(o);
      k.c.push_back(c);
      k.h.push_back(std::max(o, c) * (1 + u(azar) * 0.01));
      k.l.push_back(std::min(o, c) * (1 - u(azar) * 0.01));
      k.atr.push_back(i < 14 ? prueba::NaN : p * 0.01 * (0.5 + u(azar)));
      k.e200.push_back(i < 5 ? prueba::NaN : p * (1 + (u(azar) - 0.5) * 0.02));
      p = c;
    }
    auto D = prueba::datos(k);
    motor::Mascara compra(n), venta(n);
    for (int i = 0; i < n; ++i) {
      compra[i] = u(azar) < 0.08;
      venta[i] = u(azar) < 0.08;
    }
    const Json c = {{"lado", static_cast<int>(ronda % 3) - 1},
                    {"filtro", ronda % 2},
                    {"salida", salidas[ronda % 3]},
                    {"stop", 0.5 + 3 * u(azar)},
                    {"tp", 0.5 + 3 * u(azar)},
                    {"barras", static_cast<int>(5 + 60 * u(azar))},
                    {"be", 0},
                    {"sesion", false},
                    {"gen", {{"fam", "ema"}, {"entrada", nullptr}}}};
    Json neutro = c;
    neutro["be"] = 1e300;  // forces the bar loop without ever moving the stop
    const auto R = motor::Reglas::leer(c), Rn = motor::Reglas::leer(neutro);
    for (std::int64_t i = 0; i < n; ++i)
      for (int lado : {1, -1}) {
        const auto& op = lado > 0 ? venta : compra;
        const auto propio = motor::_operar(*D, i, lado, R, op);
        const auto instalado = motor::operar(*D, i, lado, R, op);
        ASSERT_EQ(instalado.has_value(), propio.has_value()) << ronda << " " << i;
        if (propio) {
          ASSERT_EQ(instalado->salida, propio->salida) << ronda << " " << i;
          ASSERT_EQ(instalado->bruto, propio->bruto) << ronda << " " << i;
        }
        const auto bucle = motor::operar(*D, i, lado, Rn, op);
        ASSERT_EQ(bucle.has_value(), propio.has_value()) << ronda << " " << i;
        if (propio) {
          ASSERT_EQ(bucle->salida, propio->salida) << ronda << " " << i;
          ASSERT_DOUBLE_EQ(bucle->bruto, propio->bruto) << ronda << " " << i;
        }
      }
    const auto propias = motor::_simular(*D, compra, venta, R, 20, n - 10);
    EXPECT_EQ(motor::simular(*D, compra, venta, R, 20, n - 10), propias) << ronda;
    const auto neutras = motor::simular(*D, compra, venta, Rn, 20, n - 10);
    ASSERT_EQ(neutras.size(), propias.size()) << ronda;
    for (std::size_t t = 0; t < propias.size(); ++t) {
      EXPECT_EQ(neutras[t].vela, propias[t].vela);
      EXPECT_EQ(neutras[t].salida, propias[t].salida);
      EXPECT_DOUBLE_EQ(neutras[t].bruto, propias[t].bruto);
    }
    operaciones += static_cast<int>(propias.size());
  }
  EXPECT_GT(operaciones, 100);  // the data made real trades to compare
}

// Rules read once and shared by threads that backtest two markets at once
// (breakeven, session close, pending entry): every run gives the trades it
// gives when run alone.
TEST(Ejecucion, ReglasCompartidasEntreHilosYMercados) {
  generador::instalar();
  const std::vector<std::shared_ptr<const motor::Datos>> mercados{
      std::make_shared<const motor::Datos>(pruebas::paseo(3000, 7)),
      std::make_shared<const motor::Datos>(pruebas::paseo(2500, 11, prueba::utc(2024, 3, 5) + 5 * prueba::HORA))};
  const Json entrada = {{"tipo", "limite"}, {"k", 0.25}, {"vence", 4}};
  const std::vector<Json> mapas{estrategia({{"lado", 0}, {"be", 0.5}}), estrategia({{"lado", 0}, {"sesion", true}}),
                                estrategia({{"lado", 0}, {"sesion", true}, {"gen", {{"entrada", entrada}}}})};
  std::vector<motor::Reglas> reglas;
  for (const Json& c : mapas) reglas.push_back(motor::Reglas::leer(c));
  auto correr = [&](std::size_t r, std::size_t m) {
    const motor::Datos& D = *mercados[m];
    motor::Mascara compra(static_cast<std::size_t>(D.n), 0), venta(static_cast<std::size_t>(D.n), 0);
    for (std::size_t i = 3; i < compra.size(); i += 11) compra[i] = 1;
    for (std::size_t i = 8; i < venta.size(); i += 13) venta[i] = 1;
    return motor::simular(D, compra, venta, reglas[r], 210, D.n);
  };
  std::vector<std::vector<motor::OperacionMercado>> solas;
  for (std::size_t r = 0; r < reglas.size(); ++r)
    for (std::size_t m = 0; m < mercados.size(); ++m) solas.push_back(correr(r, m));

  std::vector<int> distintas(4, 0);
  std::vector<std::thread> hilos;
  for (std::size_t h = 0; h < distintas.size(); ++h)
    hilos.emplace_back([&, h] {
      for (int vuelta = 0; vuelta < 6; ++vuelta)
        for (std::size_t k = 0; k < solas.size(); ++k) {
          const std::size_t j = (k + h) % solas.size();  // each thread in its own order
          if (correr(j / mercados.size(), j % mercados.size()) != solas[j]) ++distintas[h];
        }
    });
  for (auto& h : hilos) h.join();
  EXPECT_EQ(distintas, std::vector<int>(4, 0));
}

}  // namespace
