// The trade simulator on hand-made bars: every exit rule of one trade, the
// walk over a market's signals, and the replaceable entry points.
#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "barras_prueba.hpp"
#include "motor/motor.hpp"

namespace {

using barras_prueba::datos;
using barras_prueba::mascara;
using barras_prueba::planas;
using barras_prueba::Vela;
using comun::Json;
using motor::OperacionMercado;

const double NaN = std::nan("");

Json estrategia(const char* salida, double stop = 1, int barras = 4, double tp = 2) {
  return Json{{"lado", 0}, {"filtro", false}, {"salida", salida}, {"stop", stop}, {"tp", tp}, {"barras", barras}};
}

// Ten flat bars at 100 with ATR 1. A signal at bar 2 enters at the open of
// bar 3 at 100 with a stop distance of 1: the long's stop is 99, its target
// 102 (tp 2); the short's stop 101, its target 98. With "barras" 4 the last
// bar of the trade is bar 7, which closes at 100.5.
struct Caso {
  const char* nombre;
  const char* salida;
  int lado;
  std::vector<std::pair<int, Vela>> cambios;  // bars that differ from the flat ones
  std::optional<std::pair<double, int64_t>> espera;  // exit price and exit bar; none: no trade
  std::vector<long> opuestas = {};
  int64_t i = 2;
  double stop = 1;
  int barras = 4;
  double atr_senal = 1;
};

const Vela cierre_final{100, 100, 100, 100.5};

Json con_tp(Json c, Json tp) {
  c["tp"] = std::move(tp);
  return c;
}

std::vector<Caso> casos() {
  using P = std::pair<double, int64_t>;
  return {
      {"sin toque acaba al cierre de fin", "fija", 1, {{7, cierre_final}}, P{100.5, 7}},
      {"senal en la ultima barra", "fija", 1, {}, std::nullopt, {}, 9},
      {"senal en la penultima: un dia y al ultimo cierre", "fija", 1, {{9, {100, 100, 100, 100.2}}}, P{100.2, 9}, {}, 8},
      {"atr nan", "fija", 1, {}, std::nullopt, {}, 2, 1, 4, NaN},
      {"stop 0", "fija", 1, {}, std::nullopt, {}, 2, 0},
      {"barras 0: solo la barra de entrada", "fija", 1, {{3, {100, 100, 100, 100.3}}}, P{100.3, 3}, {}, 2, 1, 0},
      {"fija largo: stop y objetivo en una barra gana el stop", "fija", 1, {{5, {100, 103, 98.5, 101}}}, P{99, 5}},
      {"fija largo: abre bajo el stop, sale a la apertura", "fija", 1, {{5, {98, 98.5, 97.5, 98}}}, P{98, 5}},
      {"fija largo: abre sobre el objetivo, sale a la apertura", "fija", 1, {{5, {103, 104, 102.5, 103}}}, P{103, 5}},
      {"fija largo: objetivo", "fija", 1, {{5, {100, 102.5, 99.5, 102}}}, P{102, 5}},
      {"fija corto: stop", "fija", -1, {{4, {100, 101.2, 99.5, 100}}}, P{101, 4}},
      {"fija corto: objetivo", "fija", -1, {{4, {100, 100.5, 97.5, 98}}}, P{98, 4}},
      {"fija corto: abre sobre el stop", "fija", -1, {{4, {102, 102.5, 101.5, 102}}}, P{102, 4}},
      {"fija: el toque en la barra de entrada cuenta", "fija", 1, {{3, {100, 100.2, 98.9, 100}}}, P{99, 3}},
      {"arrastre largo: stop inicial en la barra de entrada", "arrastre", 1, {{3, {100, 100.5, 98.5, 100}}}, P{99, 3}},
      // Bar 4 makes a high of 103 and falls to 99.5: its own level is still
      // 99; bar 5's level is 102.
      {"arrastre largo: su propio maximo no lo saca",
       "arrastre",
       1,
       {{4, {100, 103, 99.5, 101}}, {5, {102.5, 102.8, 101.5, 102}}},
       P{102, 5}},
      {"arrastre largo: abre bajo el nivel", "arrastre", 1, {{4, {100, 103, 99.5, 101}}, {5, {101, 101.5, 100, 101}}},
       P{101, 5}},
      {"arrastre largo: no sube sin maximos nuevos", "arrastre", 1, {{6, {100, 100, 99.2, 99.5}}, {7, cierre_final}},
       P{100.5, 7}},
      {"arrastre corto", "arrastre", -1, {{4, {100, 100.5, 97, 98}}, {5, {97.5, 98.2, 97.2, 98}}}, P{98, 5}},
      {"arrastre: sin objetivo", "arrastre", 1, {{7, {100, 110, 100, 100.5}}}, P{100.5, 7}},
      {"arrastre: sin senal contraria", "arrastre", 1, {{7, cierre_final}}, P{100.5, 7}, {3, 4}},
      {"contraria: al cierre de la entrada sale a la apertura siguiente", "contraria", 1,
       {{4, {100.7, 100.7, 100.7, 100.7}}}, P{100.7, 4}, {3}},
      {"contraria: la senal del cierre de fin no cuenta", "contraria", 1, {{7, cierre_final}}, P{100.5, 7}, {7}},
      {"contraria: stop en la barra de la senal gana", "contraria", 1, {{5, {100, 100, 98.8, 100}}}, P{99, 5}, {5}},
      {"contraria: senal antes del stop sale a la apertura", "contraria", 1, {{5, {100.2, 100.2, 98, 98}}}, P{100.2, 5},
       {4}},
      {"contraria corto: stop", "contraria", -1, {{6, {100, 101.5, 100, 101}}}, P{101, 6}},
      {"contraria: sin objetivo", "contraria", 1, {{5, {100, 110, 100, 100}}, {7, cierre_final}}, P{100.5, 7}},
  };
}

TEST(Operar, CadaReglaDeSalida) {
  for (const Caso& k : casos()) {
    SCOPED_TRACE(k.nombre);
    auto velas = planas(10);
    for (const auto& [b, v] : k.cambios) velas[static_cast<size_t>(b)] = v;
    std::vector<double> atr(10, 1.0);
    atr[static_cast<size_t>(k.i)] = k.atr_senal;
    auto D = datos(velas, atr, {100.0});
    const auto opuesta = mascara(10, std::initializer_list<long>{});
    auto op = opuesta;
    for (long b : k.opuestas) op[static_cast<size_t>(b)] = 1;
    auto x = motor::operar(*D, k.i, k.lado, estrategia(k.salida, k.stop, k.barras), op);
    ASSERT_EQ(x.has_value(), k.espera.has_value());
    if (!x) continue;
    const double pe = velas[static_cast<size_t>(k.i) + 1].o;
    EXPECT_EQ(x->salida, k.espera->second);
    EXPECT_DOUBLE_EQ(x->bruto, k.lado * (k.espera->first / pe - 1));
  }
}

TEST(Operar, LeeSoloLasClavesDeSuModo) {
  auto D = datos(planas(10), {1.0}, {100.0});
  const auto nada = mascara(10, {});
  Json sin_tp = estrategia("arrastre");
  sin_tp.erase("tp");
  sin_tp.erase("lado");
  sin_tp.erase("filtro");
  EXPECT_TRUE(motor::operar(*D, 2, 1, sin_tp, nada).has_value());
  Json real = estrategia("fija");
  real["barras"] = 4.0;
  EXPECT_THROW(motor::operar(*D, 2, 1, real, nada), comun::ErrorPy);
}

// A fixed exit whose "tp" is missing, null or 0 has no target: it is held
// through a bar far above the entry until the close of its last bar, on both
// sides (a target at the entry price would close it on its entry bar).
TEST(Operar, FijaSinObjetivo) {
  auto velas = planas(10);
  velas[4] = {100, 110, 99.5, 100};
  velas[5] = {100, 100.5, 90, 100};
  velas[7] = cierre_final;
  const auto nada = mascara(10, {});
  Json sin_tp = estrategia("fija", 20);
  sin_tp.erase("tp");
  for (const Json& c : {sin_tp, con_tp(sin_tp, nullptr), con_tp(sin_tp, 0), con_tp(sin_tp, 0.0)}) {
    SCOPED_TRACE(c.dump());
    auto D = datos(velas, {1.0}, {100.0});
    for (int lado : {1, -1}) {
      const auto x = motor::operar(*D, 2, lado, c, nada);
      ASSERT_TRUE(x.has_value());
      EXPECT_EQ(x->salida, 7);
      EXPECT_DOUBLE_EQ(x->bruto, lado * (100.5 / 100 - 1));
    }
    EXPECT_EQ(motor::simular(*D, mascara(10, {2}), mascara(10, {}), c, 0, 10).size(), 1u);
  }
}

// Twenty flat bars at 100, ATR 1, EMA 200 at 90; fixed exit with "barras" 3,
// so a trade without a touch ends three bars after its entry bar.
struct Mercado {
  std::vector<Vela> velas = planas(20);
  std::vector<double> e200 = std::vector<double>(20, 90.0);
  std::vector<OperacionMercado> correr(const Json& c, std::initializer_list<long> compras,
                                       std::initializer_list<long> ventas, int64_t ini = 0, int64_t fin = 20) {
    auto D = datos(velas, {1.0}, e200);
    return motor::simular(*D, mascara(20, compras), mascara(20, ventas), c, ini, fin);
  }
};

Json con(Json c, const char* k, Json v) {
  c[k] = std::move(v);
  return c;
}

TEST(Simular, UnaPosicionALaVez) {
  const Json c = estrategia("fija", 1, 3);
  // A signal on the exit bar of the previous trade is not taken, the next bar's is.
  EXPECT_EQ(Mercado{}.correr(c, {2, 6, 7}, {}), (std::vector<OperacionMercado>{{2, 1, 0.0, 6}, {7, 1, 0.0, 11}}));
  // Longs only or shorts only.
  EXPECT_EQ(Mercado{}.correr(con(c, "lado", 1), {2}, {4}), (std::vector<OperacionMercado>{{2, 1, 0.0, 6}}));
  EXPECT_EQ(Mercado{}.correr(con(c, "lado", -1), {2}, {4}), (std::vector<OperacionMercado>{{4, -1, 0.0, 8}}));
  // Signals only from ini to fin - 1; a signal on the last bar trades nothing.
  EXPECT_EQ(Mercado{}.correr(c, {1, 19}, {}, 2), (std::vector<OperacionMercado>{}));
}

TEST(Simular, AmbosLadosEnUnaBarraPruebaPrimeroElCorto) {
  const Json c = estrategia("fija", 1, 3);
  EXPECT_EQ(Mercado{}.correr(c, {5}, {5}), (std::vector<OperacionMercado>{{5, -1, 0.0, 9}}));
  // Refused by the trend filter (close above the EMA), the short leaves the
  // bar to the long.
  EXPECT_EQ(Mercado{}.correr(con(c, "filtro", 1), {5}, {5}), (std::vector<OperacionMercado>{{5, 1, 0.0, 9}}));
  // No trade for the short (stop distance 0 on that bar): the long is tried.
  Mercado m;
  std::vector<double> atr(20, 1.0);
  auto D = datos(m.velas, atr, m.e200);
  struct Falso {
    static std::optional<motor::Cierre> operar(const motor::Datos& D, int64_t i, int lado, const motor::Reglas& c,
                                               motor::VistaMascara op) {
      if (lado < 0) return std::nullopt;
      return motor::_operar(D, i, lado, c, op);
    }
  };
  motor::Sustituto s(&Falso::operar);
  EXPECT_EQ(motor::simular(*D, mascara(20, {5}), mascara(20, {5}), c, 0, 20),
            (std::vector<OperacionMercado>{{5, 1, 0.0, 9}}));
}

TEST(Simular, FiltroDeTendencia) {
  Mercado m;
  m.e200[5] = 100;  // close exactly on the EMA: neither side
  m.e200[8] = 110;  // close below: shorts only
  m.e200[2] = NaN;  // no EMA yet: no trade
  const Json c = con(estrategia("fija", 1, 1), "filtro", true);
  EXPECT_EQ(m.correr(c, {2, 5, 8, 12}, {5, 8, 12}),
            (std::vector<OperacionMercado>{{8, -1, 0.0, 10}, {12, 1, 0.0, 14}}));
  // Without the filter a close on the EMA trades; a missing EMA still does not.
  EXPECT_EQ(m.correr(con(c, "filtro", 0), {2, 5}, {}), (std::vector<OperacionMercado>{{5, 1, 0.0, 7}}));
}

TEST(Simular, UnaOperacionQueLlegaAFinSeDescarta) {
  // The long of bar 3 would end at bar 7 = fin and is dropped whole; the short
  // of bar 4 is stopped at bar 6 and kept.
  Mercado m;
  m.velas[6] = {100, 101.5, 100, 101};
  auto ops = m.correr(estrategia("fija", 1, 3), {3}, {4}, 0, 7);
  ASSERT_EQ(ops.size(), 1u);
  EXPECT_EQ(ops[0].vela, 4);
  EXPECT_EQ(ops[0].lado, -1);
  EXPECT_EQ(ops[0].salida, 6);
  EXPECT_DOUBLE_EQ(ops[0].bruto, -(101.0 / 100 - 1));
}

TEST(Simular, LimitesFueraDeLasBarras) {
  EXPECT_THROW(Mercado{}.correr(estrategia("fija"), {}, {}, -1, 20), comun::ErrorPy);
  EXPECT_THROW(Mercado{}.correr(estrategia("fija"), {}, {}, 0, 21), comun::ErrorPy);
  Json sin_lado = estrategia("fija");
  sin_lado.erase("lado");
  EXPECT_THROW(Mercado{}.correr(sin_lado, {}, {}), comun::ErrorPy);
}

// ---------------------------------------------------------------------------
// Entry points.

struct Llamada {
  int64_t i;
  int lado;
  const uint8_t* opuesta;
  double stop;
};
std::vector<Llamada> llamadas;

std::optional<motor::Cierre> operar_falso(const motor::Datos&, int64_t i, int lado, const motor::Reglas& c,
                                          motor::VistaMascara opuesta) {
  llamadas.push_back({i, lado, opuesta.data(), c.stop});
  return motor::Cierre{0.5, i + 2};
}

std::vector<OperacionMercado> simular_falso(const motor::Datos&, motor::VistaMascara, motor::VistaMascara,
                                            const motor::Reglas& c, int64_t ini, int64_t fin) {
  return {{ini, 1, c.stop, fin}};
}

TEST(PuntosDeEntrada, SimularLlamaAlOperarInstalado) {
  auto D = datos(planas(20), {1.0}, {90.0});
  const auto compra = mascara(20, {2, 3, 4, 5}), venta = mascara(20, {2});
  const Json c = estrategia("fija", 1.5);
  llamadas.clear();
  {
    motor::Sustituto s(&operar_falso);
    auto ops = motor::simular(*D, compra, venta, c, 0, 20);
    // Short then long on bar 2 (the long skipped: the short holds the bar),
    // the next free bar is 5.
    EXPECT_EQ(ops, (std::vector<OperacionMercado>{{2, -1, 0.5, 4}, {5, 1, 0.5, 7}}));
    ASSERT_EQ(llamadas.size(), 2u);
    EXPECT_EQ(llamadas[0].opuesta, compra.data());
    EXPECT_EQ(llamadas[1].opuesta, venta.data());
    EXPECT_EQ(llamadas[1].stop, 1.5);
    {
      motor::Sustituto s2(&simular_falso);
      EXPECT_EQ(motor::simular(*D, compra, venta, c, 3, 9), (std::vector<OperacionMercado>{{3, 1, 1.5, 9}}));
    }
    EXPECT_EQ(motor::simular(*D, compra, venta, c, 0, 20).size(), 2u);
  }
  // The engine's own versions are back.
  EXPECT_EQ(motor::simular(*D, compra, venta, c, 0, 20), (std::vector<OperacionMercado>{{2, -1, 0.0, 7}}));
  EXPECT_EQ(llamadas.size(), 4u);
  EXPECT_EQ(motor::instalar_operar(nullptr), &motor::_operar);
}

}  // namespace
