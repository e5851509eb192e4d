// The real trivela runs a workflow and builds a portfolio from the interface:
// a one-round workflow on a fixture market is saved and started, listed
// running, then ended; two strategies of the bank it filled become a
// portfolio that is read back.
#include <signal.h>

#include <gtest/gtest.h>

#include <functional>

#include "pruebas/mercados.hpp"
#include "rutas/rutas.hpp"
#include "tests/e2e/trivela.hpp"

namespace {

using comun::Json;
using namespace e2e;

struct Interfaz {
  int puerto;
  std::string token;

  Json accion(const Json& peticion) const { return accion_e2e(puerto, token, peticion); }
  Json get(const std::string& objetivo) const {
    auto r = pedir_e2e(puerto, token, "GET", objetivo);
    EXPECT_EQ(r.estado, 200) << objetivo << " " << r.cuerpo;
    return comun::loads(r.cuerpo);
  }
  // Polls `objetivo` until `cumple` holds or `limite` seconds pass; the last reply.
  Json esperar(const std::string& objetivo, double limite, const std::function<bool(const Json&)>& cumple) const {
    return esperar_que(limite, [&] { return get(objetivo); }, cumple);
  }
};

// The real trivela installed in a temporary folder and started on a fresh
// data folder that holds the fixture market TST, with its interface.
struct Arrancada {
  pruebas::CarpetaTemporal carpeta;
  pruebas::DatosTemporales datos;
  Trivela t{con_mercado(instalar(carpeta.ruta())), rutas::USUARIO(), "0"};
  Interfaz ui{puerto_de(t.leer_hasta("\n", 120)), pruebas::leer(rutas::USUARIO() / ".token")};

  static fs::path con_mercado(fs::path exe) {
    pruebas::mercado_en_datos("accion", "TST", 12000);
    return exe;
  }
};

}  // namespace

TEST(FlujosCarterasE2E, UnFlujoDeUnaRondaYUnaCarteraDeDosEstrategias) {
  Arrancada a;
  const Interfaz& ui = a.ui;
  ASSERT_GT(ui.puerto, 0) << a.t.errores(1);

  const Json flujo = {
      {"nombre", "Prueba E2E"},
      {"config", {{"clase", "accion"}, {"sim", "TST"}, {"tf", "4h"}, {"poblacion", 20}, {"semilla", 11},
                  {"piezas", {"ema", "precio_media", "macd", "rsi", "momento", "aroon"}}, {"min_ops", 5},
                  {"min_anual", 0.0}, {"min_pf", 1.0}, {"max_caida", -90.0}}},
      {"rondas", 1},
      {"filtro", {{"min_ops", 1000000}}}};
  Json r = ui.accion({{"accion", "flujo_guardar"}, {"flujo", flujo}, {"lanzar", true}});
  ASSERT_EQ(r, Json({{"ok", true}, {"texto", "Flujo «prueba_e2e» en marcha."}}));
  auto estado = [](const Json& lista) { return lista.empty() ? Json::object() : lista[0]["estado"]; };
  Json lista = ui.esperar("/api/flujos", 300, [&](const Json& l) { return estado(l).value("en_marcha", false); });
  ASSERT_EQ(estado(lista).value("en_marcha", false), true) << lista;
  EXPECT_EQ(lista[0]["nombre"], "prueba_e2e");
  EXPECT_EQ(lista[0]["flujo"]["minutos"], 60.0);
  EXPECT_EQ(ui.accion({{"accion", "flujo_lanzar"}, {"nombre", "otro"}})["texto"], "Flujo no encontrado.");
  EXPECT_EQ(ui.accion({{"accion", "flujo_borrar"}, {"nombre", "prueba_e2e"}})["texto"], "Páralo antes de borrarlo.");

  // A stop ends the round's generation at the flow's first look at it: it is
  // sent once the generator runs (a stop before the round leaves the bank empty).
  const auto generando = [&](const Json& l) {
    for (const Json& linea : estado(l).value("registro", Json::array()))
      if (linea.is_string() && linea.get<std::string>().find("Generando") != std::string::npos) return true;
    return false;
  };
  lista = ui.esperar("/api/flujos", 600, generando);
  ASSERT_TRUE(generando(lista)) << lista;
  EXPECT_EQ(ui.accion({{"accion", "flujo_parar"}, {"nombre", "Prueba E2E"}})["ok"], true);
  lista = ui.esperar("/api/flujos", 600, [&](const Json& l) { return !estado(l).value("en_marcha", true); });
  ASSERT_EQ(estado(lista)["en_marcha"], false) << lista;
  EXPECT_EQ(estado(lista)["paso"], "parado") << lista;
  EXPECT_TRUE(estado(lista)["error"].is_null()) << lista;

  // Two strategies of the bank the workflow filled, built into a portfolio.
  std::vector<std::string> ids;
  for (const Json& e : comun::loads(pruebas::leer(rutas::BANCO() / "banco.json"))) ids.push_back(e["id"]);
  ASSERT_GE(ids.size(), 2u) << pruebas::leer(rutas::FLUJOS() / "prueba_e2e.log");
  r = ui.accion({{"accion", "cartera_construir"},
                 {"nombre", "Dos"},
                 {"peticion", {{"ids", {ids[0], ids[1]}}, {"max_n", 2}, {"max_corr", 1}}}});
  ASSERT_EQ(r["ok"], true) << r;
  Json carteras = ui.esperar("/api/carteras", 600, [](const Json& c) { return c["en_marcha"].empty() && !c["lista"].empty(); });
  ASSERT_EQ(carteras["lista"].size(), 1u) << carteras;
  EXPECT_EQ(carteras["lista"][0]["nombre"], "dos");
  const Json guardada = ui.get("/api/cartera?n=dos");
  EXPECT_EQ(guardada["ok"], true) << guardada.value("texto", Json());
  EXPECT_EQ(guardada["peticion"]["ids"], Json({ids[0], ids[1]}));
  EXPECT_EQ(guardada["elegidas"], carteras["lista"][0]["elegidas"]);
  EXPECT_FALSE(guardada["elegidas"].empty());

  ui.accion({{"accion", "salir"}});
  EXPECT_TRUE(a.t.esperar(120));
}

namespace {

// Whether process `pid` runs: it exists and has not ended (a zombie has).
bool corre(int64_t pid) {
  const std::string stat = pruebas::leer("/proc/" + std::to_string(pid) + "/stat");
  const size_t p = stat.rfind(')');
  return p != std::string::npos && p + 2 < stat.size() && stat[p + 2] != 'Z' && stat[p + 2] != 'X';
}

// The pid in the record of the live task `clave`; 0 when none.
int64_t pid_de_tarea(const std::string& clave) {
  const Json ficha = comun::leer_json_o(rutas::TAREAS() / (clave + ".json"), Json());
  return ficha.is_object() && ficha.contains("pid") && ficha["pid"].is_number_integer() ? ficha["pid"].get<int64_t>()
                                                                                        : 0;
}

}  // namespace

TEST(FlujosCarterasE2E, UnFlujoMatadoNoDejaSuGeneradorNiUnZombi) {
  Arrancada a;
  const Interfaz& ui = a.ui;
  ASSERT_GT(ui.puerto, 0) << a.t.errores(1);
  const Json flujo = {
      {"nombre", "Matado"},
      {"config", {{"clase", "accion"}, {"sim", "TST"}, {"tf", "4h"}, {"poblacion", 20}, {"semilla", 11},
                  {"piezas", {"ema", "precio_media", "macd", "rsi"}}, {"min_ops", 5}}},
      {"rondas", 1}};
  ASSERT_EQ(ui.accion({{"accion", "flujo_guardar"}, {"flujo", flujo}, {"lanzar", true}})["ok"], true);
  // The workflow's generator runs: both processes are known from their records.
  e2e::esperar_que(
      120, [&] { return Json(pid_de_tarea("generar") != 0); }, [](const Json& v) { return v == true; });
  const int64_t flujo_pid = pid_de_tarea("flujo");
  const int64_t generador = pid_de_tarea("generar");
  ASSERT_GT(flujo_pid, 0);
  ASSERT_GT(generador, 0) << pruebas::leer(rutas::FLUJOS() / "matado.log");
  ASSERT_TRUE(corre(generador));

  // Killed without warning, and from now on nobody asks the server anything.
  ASSERT_EQ(::kill(static_cast<pid_t>(flujo_pid), SIGKILL), 0);
  const auto sigue = [&] { return Json(corre(generador) || fs::exists("/proc/" + std::to_string(flujo_pid))); };
  e2e::esperar_que(120, sigue, [](const Json& v) { return v == false; });
  EXPECT_FALSE(corre(generador)) << "the generator searches on";
  EXPECT_FALSE(fs::exists("/proc/" + std::to_string(flujo_pid))) << "the killed workflow is still the server's zombie";

  ui.accion({{"accion", "salir"}});
  EXPECT_TRUE(a.t.esperar(120));
}
