// Filling the equity curves that bank strategies lack.
#include <map>
#include <thread>

#include "generador/tests/vida_ayuda.hpp"
#include "generador/banco/leer.hpp"
#include "generador/banco/escribir.hpp"
#include "generador/banco/rutas_banco.hpp"

namespace generador::prueba {
namespace {

using Curvas = Vida;

Json con_curva(const std::string& id, const Json& curva) {
  Json e = estrategia(id, "rsi", 1.0);
  e["curva"] = curva;
  return e;
}

// Whether another thread could take `m` now.
bool libre(std::mutex& m) {
  bool libre = false;
  std::thread t([&] {
    libre = m.try_lock();
    if (libre) m.unlock();
  });
  t.join();
  return libre;
}

// Rewrites the bank file behind the filler's back, as another process would.
void cambiar_banco_fuera(const std::function<void(Json&)>& cambiar) {
  Json b = leer(BANCO(), nullptr);
  cambiar(b);
  escribir_bytes(BANCO(), comun::dumps_utf8(b));
}

TEST_F(Curvas, CadaCurvaNuevaSeEscribeSiLaEstrategiaSigueSinCurva) {
  const Json curva_c = Json::array({Json::array({"2023-05-01", -2.5})});
  Json sin_clave = estrategia("G00001", "rsi", 1.0);
  sin_clave.erase("curva");
  Json sin_gen = con_curva("G00002", Json::array());
  sin_gen.erase("gen");
  escribir(BANCO(), {
                        sin_clave,
                        sin_gen,                                 // its preparation fails
                        con_curva("G00003", curva_c),            // has one: not recomputed
                        con_curva("G00004", nullptr),            // no trades: an empty curve
                        con_curva("G00005", false),              // leaves the bank meanwhile
                        con_curva("G00006", Json::array()),      // gets a curve from another writer
                        con_curva("G00007", Json::array()),
                    });
  // Blocks merged by leer_banco must not end up in the bank file.
  escribir(RESULTADOS(), {{"G00001", {{"examen", {{"aprobado", true}}}}}, {"G00007", {{"pro", {{"veredicto", "DUDOSA"}}}}}});

  std::map<std::string, Json> curvas = {
      {"G00001", Json::array({Json::array({"2024-03-05", 5.0})})},
      {"G00004", Json::array()},
      {"G00005", Json::array({Json::array({"2024-01-01", 1.0})})},
      {"G00006", Json::array({Json::array({"2024-01-01", 2.0})})},
      {"G00007", Json::array({Json::array({"2024-01-01", 3.0}), Json::array({"2024-01-02", 4.0})})},
  };
  std::vector<std::string> pedidas;
  ConEscritor contar;
  rellenar_curvas([&](const Json& x) {
    std::string id = x["id"].get<std::string>();
    pedidas.push_back(id);
    EXPECT_FALSE(libre(CERROJO())) << id;   // the lab lock is held around the backtest
    EXPECT_TRUE(libre(CERROJO_R)) << id;   // the bank lock is not
    if (!x.contains("gen")) throw comun::KeyError("gen");
    if (id == "G00005") cambiar_banco_fuera([](Json& b) { b.erase(4); });
    if (id == "G00006") cambiar_banco_fuera([](Json& b) { b[4]["curva"] = Json::array({Json::array({"2020-01-01", 9.0})}); });
    return curvas.at(id);
  });

  EXPECT_EQ(pedidas, (std::vector<std::string>{"G00001", "G00002", "G00004", "G00005", "G00006", "G00007"}));
  EXPECT_EQ(Escrituras::n, 3);  // G00001, G00004 and G00007, each on its own
  sin_clave["curva"] = curvas["G00001"];  // a missing key is added at the end
  Json esperado = Json::array({sin_clave, sin_gen, con_curva("G00003", curva_c),
                               con_curva("G00004", Json::array()),
                               con_curva("G00006", Json::array({Json::array({"2020-01-01", 9.0})})),
                               con_curva("G00007", curvas["G00007"])});
  EXPECT_EQ(leer(BANCO(), nullptr), esperado);

  // An empty curve still counts as missing at the next start.
  pedidas.clear();
  rellenar_curvas([&](const Json& x) -> Json {
    pedidas.push_back(x["id"].get<std::string>());
    throw std::runtime_error("no data");
  });
  EXPECT_EQ(pedidas, (std::vector<std::string>{"G00002", "G00004"}));
}

TEST_F(Curvas, BancoCompletoNoSeEscribe) {
  escribir(BANCO(), Json::array({estrategia("G00001", "rsi", 1.0)}));
  ConEscritor contar;
  rellenar_curvas([](const Json&) -> Json {
    ADD_FAILURE() << "no curve is missing";
    return Json::array();
  });
  EXPECT_EQ(Escrituras::n, 0);
}

}  // namespace
}  // namespace generador::prueba
