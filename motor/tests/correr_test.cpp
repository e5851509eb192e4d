#include <gtest/gtest.h>

#include <map>

#include "motor/motor.hpp"
#include "pruebas/mercados.hpp"

namespace {

using comun::Json;
using motor::Clave;
using motor::OperacionMercado;
using pruebas::DIA;
using pruebas::ENERO_2024;
using pruebas::HORA;
using pruebas::onda;

const Clave A{"etf", "A"}, B{"etf", "B"}, C{"etf", "C"}, D{"etf", "D"};

const Json RSI = Json::parse(R"({"clase": "etf", "sim": "A", "tf": "1h", "fam": "rsi", "p": [14, 30],
  "lado": 0, "filtro": false, "salida": "fija", "stop": 2, "tp": 2, "barras": 24})");

// ---------------------------------------------------------------------------
// Signal masks and their cache.

TEST(Memo, GuardaYSeVaciaEntero) {
  motor::Lab L({{A, onda(500)}}, nullptr);
  auto Da = L.datos(A, "1h");
  auto s = L.sen(A, RSI, *Da);
  EXPECT_EQ(s->compra, motor::senales(*Da, "rsi", Json{14, 30}).compra);
  Json real = RSI;
  real["p"] = Json{14.0, 30};  // the same parameters as reals: the same entry
  EXPECT_EQ(L.sen(A, real, *Da), s);

  struct Caso {
    const char* tf;
    std::size_t tope;
  };
  for (Caso caso : {Caso{"1h", 600}, Caso{"5m", 120}}) {
    SCOPED_TRACE(caso.tf);
    Json c = RSI;
    c["tf"] = caso.tf;
    auto llenar = [&](std::size_t n) {
      L.memo.clear();
      for (std::size_t i = 0; i < n; ++i)
        L.memo[{A, caso.tf, "relleno", std::to_string(i)}] = std::make_shared<const motor::Senales>();
    };
    llenar(caso.tope);
    auto guardada = L.sen(A, c, *Da);
    EXPECT_EQ(L.memo.size(), caso.tope + 1);
    EXPECT_EQ(L.sen(A, c, *Da), guardada);  // a key already held empties nothing
    EXPECT_EQ(L.memo.size(), caso.tope + 1);
    c["p"] = Json{10, 25};
    auto nueva = L.sen(A, c, *Da);
    EXPECT_EQ(L.memo.size(), 1u);
    EXPECT_EQ(L.memo.begin()->second, nueva);
    EXPECT_EQ(guardada->compra.size(), 500u);  // masks handed out outlive the emptying
  }
}

TEST(Memo, ClaveDeParametros) {
  EXPECT_EQ(motor::clave_parametros(Json{14, 30}), motor::clave_parametros(Json{14.0, 30.0}));
  EXPECT_NE(motor::clave_parametros(Json{14, 30}), motor::clave_parametros(Json{14, 30.5}));
  EXPECT_NE(motor::clave_parametros(Json{1, 4}), motor::clave_parametros(Json{14}));
  EXPECT_NE(motor::clave_parametros(Json{"1"}), motor::clave_parametros(Json{1}));
  EXPECT_EQ(motor::clave_parametros(Json::array()), "");
  EXPECT_THROW(motor::clave_parametros(Json(14)), comun::ErrorPy);
}

// ---------------------------------------------------------------------------
// The portfolio run with a scripted simulator: the trades of each market are
// written per market (told apart by its number of bars), and every call is kept.

struct Llamada {
  std::int64_t n, ini, fin;
  motor::Mascara compra, venta;
};
std::map<std::int64_t, std::vector<OperacionMercado>> guion;
std::vector<Llamada> llamadas;

std::vector<OperacionMercado> simular_guion(const motor::Datos& Dm, motor::VistaMascara cp, motor::VistaMascara vt,
                                            const motor::Reglas&, std::int64_t ini, std::int64_t fin) {
  llamadas.push_back({Dm.n, ini, fin, motor::Mascara(cp.begin(), cp.end()), motor::Mascara(vt.begin(), vt.end())});
  return guion[Dm.n];
}

class Correr : public testing::Test {
 protected:
  motor::Sustituto sustituto{&simular_guion};
  motor::Mercados ms{{A, onda(400)}, {B, onda(401)}, {C, onda(402)}, {D, onda(403)}};
  void SetUp() override {
    guion.clear();
    llamadas.clear();
  }
  static OperacionMercado op(std::int64_t vela, std::int64_t salida, double bruto = 0.01, int lado = 1) {
    return {vela, lado, bruto, salida};
  }
  // (market, signal bar) of each accepted trade.
  static std::vector<std::pair<std::string, std::int64_t>> resumen(const std::vector<motor::Operacion>& ops) {
    std::vector<std::pair<std::string, std::int64_t>> r;
    for (const auto& o : ops) r.emplace_back(o.mercado.simbolo, o.vela);
    return r;
  }
};

TEST_F(Correr, PlazasPorOrdenDeLlegada) {
  guion[400] = {op(250, 260), op(300, 305)};  // A
  guion[401] = {op(250, 270)};                // B
  guion[402] = {op(250, 280)};                // C
  guion[403] = {op(250, 255), op(260, 290), op(290, 295)};  // D
  motor::Lab L(ms, nullptr);
  using R = std::vector<std::pair<std::string, std::int64_t>>;
  // Three slots: the fourth signal at 250 is refused; A's exit at 260 frees
  // its slot for D's signal at that very time.
  EXPECT_EQ(resumen(L.correr(RSI, {A, B, C, D}, 0, INT64_MAX)),
            (R{{"A", 250}, {"B", 250}, {"C", 250}, {"D", 260}, {"D", 290}, {"A", 300}}));
  // Simultaneous signals are taken in the order of the members.
  EXPECT_EQ(resumen(L.correr(RSI, {D, C, B, A}, 0, INT64_MAX)),
            (R{{"D", 250}, {"C", 250}, {"B", 250}, {"D", 260}, {"D", 290}, {"A", 300}}));
}

TEST_F(Correr, CampoDeCadaOperacionYCostes) {
  guion[400] = {op(250, 260, 0.03, -1)};
  guion[401] = {op(251, 262, -0.02, 1)};
  motor::Lab L(ms, nullptr);
  const auto& t = ms[A]->t;
  const double cs = motor::coste("etf", motor::CAP() / 2);
  auto ops = L.correr(RSI, {A, B}, 0, INT64_MAX);
  ASSERT_EQ(ops.size(), 2u);
  EXPECT_EQ(ops[0], (motor::Operacion{t[250], t[260], (0.03 - cs) / 2, A, -1, 250, 0.03}));
  EXPECT_EQ(ops[1], (motor::Operacion{t[251], t[262], (-0.02 - cs) / 2, B, 1, 251, -0.02}));
  auto triple = L.correr(RSI, {A, B}, 0, INT64_MAX, 3.0);
  EXPECT_DOUBLE_EQ(triple[0].neto, (0.03 - 3 * cs) / 2);
  EXPECT_EQ(triple[0].bruto, 0.03);
  // One member: one slot, its trades contribute gross - cost whole.
  EXPECT_DOUBLE_EQ(L.correr(RSI, {A}, 0, INT64_MAX)[0].neto, 0.03 - motor::coste("etf", motor::CAP()));
}

TEST_F(Correr, TramoDeBarrasDeCadaMiembro) {
  ms[A] = onda(259);  // 49 bars after the warm-up of 210
  ms[B] = onda(260);  // 50
  guion[260] = {op(220, 230)};
  motor::Lab L(ms, nullptr);
  auto ops = L.correr(RSI, {A, B}, ENERO_2024 - DIA, ENERO_2024 + 10000 * HORA);
  ASSERT_EQ(llamadas.size(), 1u);
  EXPECT_EQ(llamadas[0].n, 260);
  EXPECT_EQ(llamadas[0].ini, 210);
  EXPECT_EQ(llamadas[0].fin, 260);
  EXPECT_EQ(L.memo.size(), 2u);  // the masks of the left-out member were computed all the same
  ASSERT_EQ(ops.size(), 1u);
  EXPECT_DOUBLE_EQ(ops[0].neto, (0.01 - motor::coste("etf", motor::CAP() / 2)) / 2);  // two slots all the same

  // A stretch inside the history: from the first bar at or after ta to the
  // first at or after tb.
  llamadas.clear();
  L.correr(RSI, {D}, ENERO_2024 + 300 * HORA - 1, ENERO_2024 + 350 * HORA);
  ASSERT_EQ(llamadas.size(), 1u);
  EXPECT_EQ(llamadas[0].ini, 300);
  EXPECT_EQ(llamadas[0].fin, 350);
  llamadas.clear();
  EXPECT_TRUE(L.correr(RSI, {D}, ENERO_2024 + 300 * HORA, ENERO_2024 + 349 * HORA).empty());
  EXPECT_TRUE(llamadas.empty());

  EXPECT_TRUE(L.correr(RSI, {}, 0, INT64_MAX).empty());
  EXPECT_TRUE(L.correr(RSI, L.miembros(Json::parse(R"({"clase": "etf", "sim": "Z"})")), 0, INT64_MAX).empty());
}

TEST_F(Correr, RetrasoDeUnaVela) {
  motor::Lab L(ms, nullptr);
  auto Da = L.datos(A, "1h");
  auto s = L.sen(A, RSI, *Da);
  L.correr(RSI, {A}, 0, INT64_MAX, 1.0, true);
  ASSERT_EQ(llamadas.size(), 1u);
  const auto& tarde = llamadas[0];
  ASSERT_EQ(tarde.compra.size(), s->compra.size());
  EXPECT_EQ(tarde.compra[0], 0);
  EXPECT_EQ(tarde.venta[0], 0);
  for (std::size_t i = 1; i < s->compra.size(); ++i) {
    ASSERT_EQ(tarde.compra[i], s->compra[i - 1]) << i;
    ASSERT_EQ(tarde.venta[i], s->venta[i - 1]) << i;
  }
  // The cached masks stay as they were.
  EXPECT_EQ(L.sen(A, RSI, *Da)->compra, motor::senales(*Da, "rsi", Json{14, 30}).compra);
}

// With the engine's own simulator: the run of one member is that member's
// trades between the warm-up and tb.
TEST(CorrerReal, UnMiembroConElSimuladorPropio) {
  motor::Lab L({{A, onda(2000)}}, nullptr);
  auto Da = L.datos(A, "1h");
  auto s = L.sen(A, RSI, *Da);
  const auto propias = motor::simular(*Da, s->compra, s->venta, RSI, 210, 1500);
  ASSERT_GT(propias.size(), 5u);
  auto ops = L.correr(RSI, {A}, 0, Da->ts[1500]);
  ASSERT_EQ(ops.size(), propias.size());
  for (std::size_t i = 0; i < ops.size(); ++i) {
    EXPECT_EQ(ops[i].vela, propias[i].vela);
    EXPECT_EQ(ops[i].salida, Da->ts[static_cast<std::size_t>(propias[i].salida)]);
  }
}

}  // namespace
