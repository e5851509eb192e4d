// The reserve test and its monthly attempts, with an injected "now".
#include <gtest/gtest.h>

#include <algorithm>

#include "generador/evaluacion/cache_labs.hpp"
#include "generador/banco/curvas.hpp"
#include "generador/examen/examinador.hpp"
#include "generador/examen/limitador.hpp"
#include "generador/examen/confianza.hpp"
#include "generador/examen/reserva.hpp"
#include "generador/banco/archivo.hpp"
#include "generador/banco/leer.hpp"
#include "generador/banco/escribir.hpp"
#include "generador/banco/rutas_banco.hpp"
#include "generador/examen/tarea.hpp"
#include "pruebas/mercados.hpp"
#include "motor/motor.hpp"
#include "pruebas/pruebas.hpp"
#include "rutas/rutas.hpp"

using generador::Json;
namespace fs = std::filesystem;

namespace {

constexpr double AHORA = 1773576000.0;                 // mid-March 2026
constexpr double MES_PASADO = AHORA - 40 * 86400.0;    // early February

std::string hora(double t) { return comun::hora_local("%d/%m/%Y %H:%M", t); }

Json registro(const std::string& id) {
  const Json gen = {{"fam", "ema"},  {"p", {9, 30}}, {"filtros", Json::array()}, {"stop", 2.0}, {"barras", 24},
                    {"salida", "fija"}, {"tp", 2.0},  {"be", 0},                  {"sesion", false}};
  return {{"id", id},   {"clase", "accion"}, {"mercado", "TST"}, {"tf", "1h"},
          {"lado", 1},  {"gen", gen},        {"ciegas", {{"ops", 3}, {"anual", 1.5}}}};
}

struct Reserva : ::testing::Test {
  pruebas::DatosTemporales datos;
  void SetUp() override {
    motor::iniciar();
    generador::_LABS().clear();
    pruebas::mercado_en_datos("accion", "TST", 800);
    generador::escribir(generador::BANCO(), Json::array({registro("G00001"), registro("G00002")}));
  }
  void TearDown() override {
    generador::_LABS().clear();
    motor::iniciar();
  }
  static void resultados(const Json& r) { generador::escribir(generador::RESULTADOS(), r); }
  static fs::path registro_reserva() { return generador::BASE() / "reserva.jsonl"; }
};

TEST_F(Reserva, RefusedWritesNothing) {
  struct Caso {
    const char* que;
    std::string ident;
    Json res;
  };
  const Caso casos[] = {
      {"two attempts this month (marker and block time)",
       "G00001",
       {{"G00007", {{"reserva_pedida", hora(AHORA)}}}, {"G00008", {{"reserva", {{"hora", hora(AHORA - 3600)}}}}}}},
      {"block only in the results file", "G00002", {{"G00002", {{"reserva", {{"hora", hora(MES_PASADO)}}}}}}},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.que);
    resultados(c.res);
    const std::string antes = pruebas::leer(generador::RESULTADOS());
    const std::string banco = pruebas::leer(generador::BANCO());
    generador::reserva(c.ident, [] { return AHORA; });
    EXPECT_EQ(pruebas::leer(generador::RESULTADOS()), antes);
    EXPECT_EQ(pruebas::leer(generador::BANCO()), banco);
    EXPECT_FALSE(fs::exists(generador::ESTADO()));
    EXPECT_FALSE(fs::exists(registro_reserva()));
  }
  EXPECT_THROW(generador::reserva("G00099", [] { return AHORA; }), comun::ErrorPy);
  EXPECT_FALSE(fs::exists(generador::ESTADO()));
}

TEST_F(Reserva, OneRunStoresBlockMarkerLogLineAndCount) {
  // Last month's attempt and a record marked no_cuenta do not count: one used.
  resultados({{"G00005", {{"reserva_pedida", hora(MES_PASADO)}}},
              {"G00006", {{"reserva_pedida", hora(AHORA)}, {"no_cuenta", true}}},
              {"G00007", {{"reserva_pedida", hora(AHORA)}}}});
  const fs::path registro_motor = motor::REGISTRO();
  generador::reserva("G00001", [] { return AHORA; });
  EXPECT_EQ(motor::REGISTRO(), registro_motor);  // the engine's own register stays where it was

  const Json res = generador::leer(generador::RESULTADOS(), nullptr);
  const Json& r = res.at("G00001");
  EXPECT_EQ(r.at("reserva_pedida"), hora(AHORA));
  const Json& b = r.at("reserva");
  std::vector<std::string> claves;
  for (auto it = b.begin(); it != b.end(); ++it) claves.push_back(it.key());
  EXPECT_EQ(claves, (std::vector<std::string>{"hora", "aprobada", "reserva", "doble", "mercado", "p", "desde"}));
  EXPECT_EQ(b.at("hora"), hora(AHORA));
  EXPECT_TRUE(b.at("aprobada").is_boolean());

  const Json banco = generador::leer(generador::BANCO(), nullptr);
  EXPECT_EQ(banco.at(0).at("reserva"), b);
  EXPECT_FALSE(banco.at(1).contains("reserva"));
  EXPECT_EQ(generador::leer(generador::ESTADO(), nullptr).at("intentos_reserva"), 2);
  const std::string log = pruebas::leer(registro_reserva());
  EXPECT_EQ(std::count(log.begin(), log.end(), '\n') + (log.empty() || log.back() == '\n' ? 0 : 1), 1);

  // Now two are used this month: the next strategy is refused.
  generador::reserva("G00002", [] { return AHORA; });
  EXPECT_FALSE(generador::leer(generador::RESULTADOS(), nullptr).contains("G00002"));
}

TEST_F(Reserva, AFailedRunKeepsTheAttemptCounted) {
  Json b = registro("G00001");
  b["mercado"] = "NOHAY";  // no data: preparing the strategy fails
  generador::escribir(generador::BANCO(), Json::array({b}));
  EXPECT_ANY_THROW(generador::reserva("G00001", [] { return AHORA; }));
  const Json r = generador::leer(generador::RESULTADOS(), nullptr).at("G00001");
  EXPECT_EQ(r.at("reserva_pedida"), hora(AHORA));
  EXPECT_FALSE(r.contains("reserva"));
  EXPECT_EQ(generador::intentos_en_mes(comun::hora_local("%m/%Y", AHORA)), 1);
}

}  // namespace
