// Why a strategy passed or failed: the exam's criteria with their measured
// values, the reserve's rules with the one that failed, and the list of the
// tested strategies kept in their archive.
#include "generador/generador.hpp"
#include "motor/motor.hpp"
#include "pruebas/mercados.hpp"
#include "rutas/rutas.hpp"
#include "servidor/estado/razones.hpp"
#include "servidor/tests/ayuda.hpp"

using namespace prueba_servidor;

namespace {

// The raw string needs the j delimiter because the text "(p < 0.01)" followed by its closing quote
// would end a plain one. The criteria are [text, verdict] pairs, and the tests address them by
// position.
const Json EXAMEN = Json::parse(R"j({"hora": "01/12/2026 10:00", "criterios": [
  ["30 operaciones a ciegas", true], ["+10 %/año", false], ["factor de beneficio 1,4", true],
  ["caída menor de 25 %", true], ["gana con costes dobles", true], ["3 de 4 tramos positivos", false],
  ["el último tramo (lo más reciente) gana", true], ["gana a comprar y mantener", false],
  ["supera al azar (p < 0.01)", true], ["banco robusto", false]],
  "aprobado": false, "p": 0.0042, "mercado": 9.5,
  "robusto": {"vecinos": 0.8, "fallos": ["años", "costes"], "avisos": ["mercados"]},
  "por_ano": {"2023": 4.1, "2024": -1.5}})j");

}  // namespace

// The third argument asks for a plus sign on positive numbers. A value that rounds to zero loses
// its sign, so -0.04 gives "0,0" and not "-0,0", and zero decimals leave no comma.
TEST(Razones, CifrasConComaYSigno) {
  EXPECT_EQ(servidor::cifra(12.345, 1, true), "+12,3");
  EXPECT_EQ(servidor::cifra(-0.04, 1, true), "0,0");
  EXPECT_EQ(servidor::cifra(1.5, 2), "1,50");
  EXPECT_EQ(servidor::cifra(42, 0), "42");
}

TEST(Razones, CadaCriterioConSuValorMedido) {
  servidor::MedidasCiegas m;
  // 8.25 is exact in binary, so rounding to one decimal is a true tie that goes to the even digit:
  // "+8,2", not "+8,3".
  m.ciegas = {{"ops", 41}, {"anual", 8.25}, {"pf", 1.52}, {"caida", -12.0}};
  m.doble = {{"anual", 3.1}};
  // Feeds two criteria: the count of positive parts (2.0 and 0.8, so 2 of 4) and the last stretch,
  // which is the final element, 0.8.
  m.partes = {2.0, -0.5, -1.0, 0.8};
  const Json c = servidor::criterios_medidos(EXAMEN, m);
  ASSERT_EQ(c.size(), 10u);
  const std::vector<std::string> medidos = {
      "41 operaciones", "+8,2 %/año", "factor 1,52", "caída -12,0 %", "+3,1 %/año con costes dobles",
      "2 de 4 positivos: +2,0 · -0,5 · -1,0 · +0,8 %", "último tramo +0,8 %",
      "+8,2 %/año frente a +9,5 %/año del mercado", "p = 0,0042", "falla: años, costes · aviso: mercados"};
  // Text and verdict must come through exactly as stored; the function adds the measured value and
  // does not judge the criterion again.
  for (size_t i = 0; i < medidos.size(); ++i) {
    EXPECT_EQ(c[i]["medido"], medidos[i]) << i;
    EXPECT_EQ(c[i]["texto"], EXAMEN["criterios"][i][0]);
    EXPECT_EQ(c[i]["pasa"], EXAMEN["criterios"][i][1]);
  }
  // Without the blind stretch measured, what the block itself holds is still said.
  const Json sin = servidor::criterios_medidos(EXAMEN, std::nullopt);
  // The number of trades comes only from the blind measurement, so it is null here, while p is
  // stored in the exam block and can still be shown.
  EXPECT_TRUE(sin[0]["medido"].is_null());
  EXPECT_EQ(sin[8]["medido"], "p = 0,0042");
  // The form stored when the exam could not run.
  const Json fallido = Json::parse(R"({"criterios": [["el examen no se pudo hacer", false]], "aprobado": false,
                                       "p": null, "error": "ValueError: sin datos"})");
  // A criterion that matches none of the known ones takes the block's error message as its
  // measured value.
  EXPECT_EQ(servidor::criterios_medidos(fallido, std::nullopt),
            Json::parse(R"([{"texto": "el examen no se pudo hacer", "pasa": false, "medido": "ValueError: sin datos"}])"));
  // Without the market's return the comparison was not measured: its verdict stays, marked as such.
  Json sin_mercado = EXAMEN;
  sin_mercado.erase("mercado");
  // The stored verdict was false; turning it to true shows that the missing market return neither
  // resets nor recalculates it.
  sin_mercado["criterios"][7][1] = true;
  const Json s = servidor::criterios_medidos(sin_mercado, m);
  EXPECT_EQ(s[7], Json::parse(R"({"texto": "gana a comprar y mantener", "pasa": true,
                                  "medido": "sin referencia de comprar y mantener", "sin_medir": true})"));
  // The sin_medir key must be absent from measured criteria, not present as false.
  for (size_t i = 0; i < s.size(); ++i) EXPECT_EQ(s[i].contains("sin_medir"), i == 7) << i;
}

TEST(Razones, ReglasDeLaReservaEnSuOrden) {
  // Half a year of reserve: 15 trades at least.
  const Json base = Json::parse(R"({"aprobada": false, "reserva": {"ops": 20, "anual": 12.0, "pf": 1.3, "caida": -4.0,
                                     "anos": 0.5}, "doble": {"anual": 5.0}, "mercado": 8.0, "p": 0.001, "desde": "2026-06-01"})");
  struct Caso {
    const char* tf;
    Json cambio;  // merged into the block
    // Expected verdicts in rule order: number of trades, profit factor, gain with double costs,
    // comparison with the market, and p.
    std::vector<bool> pasan;
  } casos[] = {
      {"1h", Json::object(), {true, true, true, true, true}},
      {"1h", {{"reserva", {{"ops", 14}, {"anual", 12.0}, {"pf", 1.3}, {"anos", 0.5}}}}, {false, true, true, true, true}},
      {"1h", {{"reserva", {{"ops", 20}, {"anual", 7.0}, {"pf", 1.1}, {"anos", 0.5}}}}, {true, false, true, false, true}},
      {"5m", {{"reserva", {{"ops", 20}, {"anual", 7.0}, {"pf", 1.3}, {"anos", 0.5}}}}, {true, true, true, true, true}},
      {"1h", {{"mercado", nullptr}, {"p", 0.004}, {"doble", {{"anual", 0.0}}}}, {true, true, false, true, false}},
  };
  for (const auto& k : casos) {
    Json b = base;
    // update replaces top-level keys whole and does not merge nested maps, which is why each case
    // that touches "reserva" spells out the fields it needs.
    b.update(k.cambio);
    const Json r = servidor::reglas_reserva(b, k.tf);
    ASSERT_EQ(r.size(), 5u);
    for (size_t i = 0; i < 5; ++i) EXPECT_EQ(r[i]["pasa"], k.pasan[i]) << k.cambio << " " << i;
  }
  const Json r = servidor::reglas_reserva(base, "1h");
  // 30 trades a year over 0.5 years gives the minimum of 15, so the base block's 20 pass and the
  // 14 of the second case fail.
  EXPECT_EQ(r[0]["texto"], "al menos 15 operaciones (30 al año en 0,50 años de reserva)");
  EXPECT_EQ(r[3]["medido"], "+12,0 %/año frente a +8,0 %/año del mercado");
  // The limit is strict: the last case above has p exactly 0.004 and fails this rule.
  EXPECT_EQ(r[4]["texto"], "supera al azar (p < 0.004)");
  // Minute candles and a missing market return leave the comparison unmeasured.
  for (const auto& [tf, mercado] : {std::pair<const char*, Json>{"5m", 8.0}, {"1h", nullptr}, {"1h", 8.0}}) {
    Json b = base;
    b["mercado"] = mercado;
    const Json regla = servidor::reglas_reserva(b, tf)[3];
    EXPECT_EQ(regla.value("sin_medir", false), std::string(tf) == "5m" || mercado.is_null()) << tf << " " << mercado;
    // It passes in all three rounds for two reasons: an unmeasured comparison does not count
    // against the strategy, and the measured one wins with 12 % against 8 %.
    EXPECT_TRUE(regla["pasa"]);
  }
}

// The generator's labs are shared by the whole process, so they are cleared before and after each
// test to keep one from seeing another's. The server is a member, so it exists before the
// constructor body runs and is destroyed only after the destructor body has cleared the labs.
class RazonesPorRuta : public ::testing::Test {
 protected:
  RazonesPorRuta() {
    generador::instalar();
    motor::iniciar();
    generador::_LABS().clear();
  }
  ~RazonesPorRuta() override { generador::_LABS().clear(); }
  ServidorDePrueba srv_;
};

TEST_F(RazonesPorRuta, ElDetalleDicePorQueAproboOSuspendio) {
  pruebas::mercado_en_datos("accion", "NVDA", 3000);
  Json e = {{"id", "G1"}, {"clase", "accion"}, {"mercado", "NVDA"}, {"tf", "1h"}, {"lado", 1},
            {"gen", Json::parse(R"({"fam": "ema", "p": [12, 30], "filtros": [], "stop": 2, "barras": 50,
                                    "salida": "fija", "tp": 3, "be": 0, "sesion": false})")},
            {"ciegas", {{"ops", 20}, {"anual", 6.0}, {"pf", 1.2}, {"caida", -5.0}}},
            {"examen", EXAMEN},
            {"reserva", Json::parse(R"({"hora": "02/12/2026 09:00", "aprobada": false,
              "reserva": {"ops": 3, "anual": 2.0, "pf": 0.9, "caida": -3.0, "anos": 0.25},
              "doble": {"anual": -1.0}, "mercado": 1.0, "p": 0.3, "desde": "2026-09-01"})")}};
  Json otra = e;
  otra["id"] = "G2";
  otra["mercado"] = "NOHAY";
  // G1 goes into the bank, a JSON array, and G2 only into the archive of tested strategies, which
  // holds one JSON object per line; the detail route is asked for both.
  pruebas::escribir(generador::BANCO(), comun::dumps_utf8(Json::array({e})));
  pruebas::escribir(generador::BASE() / generador::ARCHIVO_PROBADAS, comun::dumps_utf8(otra) + "\n");

  auto r = srv_.get("/api/detalle?id=G1");
  ASSERT_EQ(r.estado, 200) << r.cuerpo;
  // Copied by value because the parsed reply is a temporary; the references taken below point into
  // this copy.
  const Json z = comun::loads(r.cuerpo)["razones"];
  const Json& ex = z["examen"];
  EXPECT_EQ(ex["aprobado"], false);
  EXPECT_EQ(ex["p"], 0.0042);
  EXPECT_EQ(ex["liston"], 0.01);
  EXPECT_EQ(ex["por_ano"], EXAMEN["por_ano"]);
  EXPECT_TRUE(ex["error_medida"].is_null()) << ex["error_medida"];
  ASSERT_EQ(ex["criterios"].size(), 10u);
  // Only the ending is checked, since the figure is measured from the generated candles and is not
  // the one stored in the entry.
  EXPECT_TRUE(ex["criterios"][0]["medido"].get<std::string>().ends_with(" operaciones"));
  EXPECT_TRUE(ex["criterios"][4]["medido"].get<std::string>().ends_with(" %/año con costes dobles"));
  const Json& rs = z["reserva"];
  // The index of the first failing rule. Profit factor, double costs and p fail here as well, but
  // the trade count comes first.
  EXPECT_EQ(rs["falla"], 0);  // 3 trades where a quarter of a year asks for 8
  // 30 a year over 0.25 years is 7.5, rounded up to 8.
  EXPECT_EQ(rs["reglas"][0]["texto"], "al menos 8 operaciones (30 al año en 0,25 años de reserva)");
  ASSERT_EQ(rs["medidas"].size(), 7u);
  EXPECT_EQ(rs["medidas"][0]["reserva"], 3);
  EXPECT_TRUE(rs["medidas"][0]["ciegas"].is_number());  // the blind stretch measured now
  // In the last row the blind column is the p stored in the exam, not something measured again.
  EXPECT_EQ(rs["medidas"][6]["ciegas"], 0.0042);

  // An archived strategy whose market is gone: no detail, a 500 naming why.
  r = srv_.get("/api/detalle?id=G2");
  EXPECT_EQ(r.estado, 500);
}

TEST_F(RazonesPorRuta, ListaDeLasProbadas) {
  // With no archive file yet the route answers an empty list, not an error.
  EXPECT_EQ(srv_.get("/api/probadas").cuerpo, "[]");
  auto linea = [](const char* id, const char* mercado, bool aprobada) {
    return comun::dumps_utf8(Json{{"id", id}, {"mercado", mercado}, {"tf", "1h"}, {"lado", -1},
                                   {"reglas", {{"entrada", "Vende ñ"}}}, {"ciegas", {{"anual", 12.5}, {"ops", 40}}},
                                   {"examen", {{"aprobado", true}}}, {"reserva", {{"aprobada", aprobada}}},
                                   {"motivo_archivo", aprobada ? "reserva aprobada" : "reserva fallida"},
                                   {"archivada", "03/12/2026 11:00"}}) +
           "\n";
  };
  // The second line is cut in the middle of a string but ends in a newline, so only that line is
  // lost and G6 after it is still read. G5 appears twice with different markets to show which of
  // its lines wins.
  pruebas::escribir(generador::BASE() / generador::ARCHIVO_PROBADAS,
                    linea("G5", "SPY", true) + "{\"id\": \"G9\", \"cort\n" + linea("G6", "QQQ", false) + linea("G5", "OTRO", false));
  auto r = srv_.get("/api/probadas");
  ASSERT_EQ(r.estado, 200);
  const Json l = comun::loads(r.cuerpo);
  ASSERT_EQ(l.size(), 2u);  // newest first, one row per id (its first line)
  EXPECT_EQ(l[0]["id"], "G6");
  EXPECT_EQ(l[1]["id"], "G5");
  // SPY comes from G5's first line; had the later one won, this would be OTRO and G5 would head
  // the list.
  EXPECT_EQ(l[1]["mercado"], "SPY");
  // The row carries just the verdict of each block, not the block itself.
  EXPECT_EQ(l[1]["reserva"], true);
  EXPECT_EQ(l[0]["reserva"], false);
  EXPECT_EQ(l[0]["examen"], true);
  EXPECT_EQ(l[0]["entrada"], "Vende ñ");
  // Measures the archived line lacks are sent as null, so the row has the same four keys whatever
  // was stored.
  EXPECT_EQ(l[0]["ciegas"], Json::parse(R"({"ops": 40, "anual": 12.5, "pf": null, "caida": null})"));
  EXPECT_TRUE(l[0]["pro"].is_null());
}
