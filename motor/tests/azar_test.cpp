#include <gtest/gtest.h>

#include <cmath>

#include "motor/motor.hpp"
#include "pruebas/mercados.hpp"

namespace {

using comun::Json;
using motor::Clave;
using pruebas::ENERO_2024;
using pruebas::HORA;
using pruebas::onda;

const Clave A{"etf", "A"}, B{"forex", "B"};

const Json ESTRATEGIA = Json::parse(R"({"tf": "1h", "fam": "rsi", "p": [14, 30], "salida": "fija",
  "stop": 2, "tp": 2, "barras": 24})");

// A scripted trade function: the gross return of a drawn bar is +G on even
// bars and -G on odd ones (or always `fijo` when set); every call is kept.
constexpr double G = 0.05;
std::optional<double> fijo;
struct Llamada {
  std::int64_t i;
  int lado;
  const std::uint8_t* opuesta;
};
std::vector<Llamada> llamadas;

std::optional<motor::Cierre> operar_guion(const motor::Datos&, std::int64_t i, int lado, const motor::Reglas&,
                                          motor::VistaMascara opuesta) {
  llamadas.push_back({i, lado, opuesta.data()});
  return motor::Cierre{fijo ? *fijo : (i % 2 == 0 ? G : -G), i + 1};
}

class PruebaAzar : public testing::Test {
 protected:
  motor::Sustituto sustituto{&operar_guion};
  motor::Lab L{{{A, onda(400)}, {B, onda(400)}}, nullptr};
  std::vector<Clave> mb{A, B};
  void SetUp() override {
    llamadas.clear();
    fijo.reset();
  }
  static motor::Operacion op(const Clave& k, double neto, int lado = 1) { return {0, 0, neto, k, lado, 0, 0}; }
};

TEST_F(PruebaAzar, SinRepeticionesOSinOperaciones) {
  comun::Azar g(7);
  // No replay: 1.0, and nothing is drawn (not even from a stretch without bars).
  EXPECT_EQ(L.azar_con(g, ESTRATEGIA, mb, {op(A, 0.1)}, 0, 0, 0.01, 0), 1.0);
  EXPECT_TRUE(llamadas.empty());
  // No trades: every replay scores 0.0 = real; the 21st stops a test at 0.01 of 2000.
  EXPECT_EQ(L.azar_con(g, ESTRATEGIA, mb, {}, 0, INT64_MAX, 0.01, 2000), 1.0);
  EXPECT_EQ(L.azar_con(g, ESTRATEGIA, mb, {}, 0, INT64_MAX, 1.0, 5), 1.0);  // tope 6 never passed
  EXPECT_EQ(L.azar(ESTRATEGIA, mb, {}, 0, INT64_MAX, 0.01), 1.0);
}

// One long trade of A whose real net result equals what an even bar gives a
// replay: a replay reaches the real score exactly when it draws an even bar.
TEST_F(PruebaAzar, ParadaTempranaConFuenteSembrada) {
  const double cs = motor::coste("etf", motor::CAP() / 2);
  const std::vector<motor::Operacion> ops{op(A, (G - cs) / 2)};
  const std::int64_t ta = ENERO_2024 + 300 * HORA - 1, tb = ENERO_2024 + 340 * HORA;  // bars 300 .. 339
  const std::int64_t desde = 300, hasta = 340 - 2;

  // The same draws, counted by hand.
  comun::Azar espejo(2024);
  std::int64_t mejores = 0, v = 0;
  for (;; ++v) {
    if (espejo.randint(desde, hasta - 1) % 2 == 0) ++mejores;
    if (mejores > 0.01 * 2001) break;
  }
  ASSERT_EQ(mejores, 21);

  comun::Azar g(2024);
  const double p = L.azar_con(g, ESTRATEGIA, mb, ops, ta, tb, 0.01);
  EXPECT_EQ(p, comun::py_round(22.0 / static_cast<double>(v + 2), 5));
  ASSERT_EQ(static_cast<std::int64_t>(llamadas.size()), v + 1);
  std::int64_t menor = INT64_MAX, mayor = 0;
  for (const auto& ll : llamadas) {
    menor = std::min(menor, ll.i);
    mayor = std::max(mayor, ll.i);
    EXPECT_EQ(ll.lado, 1);
  }
  EXPECT_GE(menor, desde);
  EXPECT_LT(mayor, hasta);

  // Without an early stop: (mejores + 1) / (n + 1), not rounded.
  comun::Azar g2(2024), espejo2(2024);
  llamadas.clear();
  std::int64_t pares = 0;
  for (int k = 0; k < 30; ++k) pares += espejo2.randint(desde, hasta - 1) % 2 == 0;
  EXPECT_EQ(L.azar_con(g2, ESTRATEGIA, mb, ops, ta, tb, 1.0, 30), static_cast<double>(pares + 1) / 31.0);
}

TEST_F(PruebaAzar, LadosMascarasYCalentamiento) {
  auto DA = L.datos(A, "1h");
  auto s = L.sen(A, ESTRATEGIA, *DA);
  comun::Azar g(1);
  // A short and a long of A, from a ta before the warm-up: bars are drawn from 210 on.
  L.azar_con(g, ESTRATEGIA, mb, {op(A, 0.0, -1), op(A, 0.0, 1)}, 0, INT64_MAX, 1.0, 50);
  ASSERT_EQ(llamadas.size(), 100u);
  for (std::size_t j = 0; j < llamadas.size(); ++j) {
    const bool corto = j % 2 == 0;
    EXPECT_EQ(llamadas[j].lado, corto ? -1 : 1);
    EXPECT_EQ(llamadas[j].opuesta, corto ? s->compra.data() : s->venta.data());
    EXPECT_GE(llamadas[j].i, 210);
    EXPECT_LT(llamadas[j].i, 398);
  }
  // A stretch that leaves no bar to draw fails; so does a trade without members.
  EXPECT_THROW(L.azar_con(g, ESTRATEGIA, mb, {op(A, 0.0)}, ENERO_2024 + 300 * HORA, ENERO_2024 + 302 * HORA,
                          0.01, 10),
               comun::ErrorPy);
  EXPECT_THROW(L.azar_con(g, ESTRATEGIA, {}, {op(A, 0.0)}, 0, INT64_MAX, 0.01, 10), comun::ErrorPy);
}

// A loss beyond the whole account counts as -0.99 on both sides: a ruinous
// real trade cannot make the real score NaN and pass every test.
TEST_F(PruebaAzar, PerdidasMayoresQueLaCuentaSeAcotan) {
  comun::Azar g(3);
  fijo = -0.5;
  EXPECT_EQ(L.azar_con(g, ESTRATEGIA, {A}, {op(A, -1.5)}, 0, INT64_MAX, 0.01, 100), 1.0);
  fijo = -3.0;  // replays as ruinous as the real trade tie with it
  EXPECT_EQ(L.azar_con(g, ESTRATEGIA, {A}, {op(A, -0.99)}, 0, INT64_MAX, 0.01, 100), 1.0);
  fijo = 0.5;
  EXPECT_EQ(L.azar_con(g, ESTRATEGIA, {A}, {op(A, 0.6)}, 0, INT64_MAX, 0.01, 100), 1.0 / 101);
  // A real result that is not a number cannot pass: no replay would count.
  EXPECT_EQ(L.azar_con(g, ESTRATEGIA, {A}, {op(A, 0.6), op(A, std::nan(""))}, 0, INT64_MAX, 0.01, 100), 1.0);
}

// With the engine's own trade function, on the trades of a real run.
TEST(AzarReal, SobreLasOperacionesDeUnaCorrida) {
  const Clave k{"etf", "A"};
  motor::Lab L({{k, onda(3000)}}, nullptr);
  Json c = ESTRATEGIA;
  c.update(Json::parse(R"({"clase": "etf", "sim": "A", "lado": 0, "filtro": false})"));
  auto ops = L.correr(c, {k}, 0, INT64_MAX);
  ASSERT_GT(ops.size(), 10u);
  comun::Azar g1(11), g2(11);
  const double p = L.azar_con(g1, c, {k}, ops, 0, INT64_MAX, 0.01, 200);
  EXPECT_GT(p, 0.0);
  EXPECT_LE(p, 1.0);
  EXPECT_EQ(L.azar_con(g2, c, {k}, ops, 0, INT64_MAX, 0.01, 200), p);
}

}  // namespace
