// The wall clock steps while tasks run (time sync, a laptop's resume): the
// server still counts every running task as alive, so the watchdog, "iniciar"
// and the download queue start no second process, and "salir" stops them all.
#include <signal.h>

#include <thread>

#include "pruebas/esperar.hpp"
#include "pruebas/pruebas.hpp"
#include "rutas/rutas.hpp"
#include "servidor/acciones/descargas.hpp"
#include "servidor/estado/globales.hpp"
#include "servidor/tests/ayuda.hpp"
#include "tareas/tareas.hpp"

using namespace prueba_servidor;

namespace {

using pruebas::hasta;

int64_t pid_de(const std::string& clave) {
  auto f = comun::leer_json_o(tareas::_ficha(clave), Json());
  return f.is_object() ? f["pid"].get<int64_t>() : 0;
}

bool acabado(int64_t pid) {
  std::string stat = pruebas::leer("/proc/" + std::to_string(pid) + "/stat");
  size_t p = stat.rfind(')');
  return stat.empty() || (p != std::string::npos && stat.size() > p + 2 && stat[p + 2] == 'Z');
}

}  // namespace

TEST(TareasTrasUnSaltoDelReloj, SiguenVivasParaElVigilanteIniciarLaColaYSalir) {
  tareas::EJECUTABLE = pruebas::exe_trivela();
  auto rondas = std::make_shared<std::atomic<int>>(0);
  ServidorDePrueba srv([rondas](servidor::OpcionesServidor& op) {
    // Every task is held until the server stops it.
    const std::string nunca = (rutas::USUARIO() / "falsas" / "nunca").string();
    for (const char* guion : {"generador_examinador.txt", "generador_.txt"})
      pruebas::escribir(rutas::USUARIO() / "falsas" / guion, "esperar " + nunca + "\n");
    pruebas::escribir(rutas::USUARIO() / "falsas" / "descargar.txt", "esperar nunca\n");
    op.servicios.tareas = contando_rondas(servidor::servicios_reales().tareas, rondas);
    op.periodo_examinador = std::chrono::milliseconds(50);
    op.servicios.mercado.periodo_descarga = std::chrono::milliseconds(20);
  });
  ASSERT_TRUE(hasta([] { return pid_de("examinador") != 0; }));
  mercado_publicado(srv);
  EXPECT_EQ(accion(srv, {{"accion", "iniciar"}, {"config", Json::object()}}),
            par(true, "Generador en marcha. Seguirá hasta que lo pares."));
  EXPECT_EQ(accion(srv, {{"accion", "descargar"}, {"ids", {"duka:forex:EURUSD:1h"}}}),
            par(true, "Descargando 1 serie. Puedes seguir usando el programa."));
  const std::vector<std::string> claves = {"examinador", "generar", "descargar"};
  std::vector<int64_t> pids;
  for (const auto& c : claves) pids.push_back(pid_de(c));
  for (int64_t p : pids) ASSERT_GT(p, 0);

  // The clock steps 30 s forward: every record's wall-clock start is now 30 s early.
  for (const auto& c : claves) {
    Json f = comun::leer_json_o(tareas::_ficha(c), Json());
    f["inicio"] = f["inicio"].get<double>() - 30;
    comun::escribir_atomico(tareas::_ficha(c), comun::dumps(f));
  }
  const int vistas = *rondas;
  ASSERT_TRUE(hasta([&] { return *rondas >= vistas + 3; }));  // several rounds of the watchdog
  EXPECT_EQ(accion(srv, {{"accion", "iniciar"}, {"config", Json::object()}}),
            par(false, "El generador ya está en marcha."));
  EXPECT_EQ(accion(srv, {{"accion", "descargar"}, {"ids", {"duka:forex:GBPUSD:1h"}}}),
            par(true, "Hay una descarga en marcha: añadida 1 a la cola. Empezarán al terminar."));
  for (size_t i = 0; i < claves.size(); ++i) EXPECT_EQ(pid_de(claves[i]), pids[i]) << claves[i];
  // The fake download writes its arguments once it is running, which a slow
  // (sanitized) build reaches well after the record exists.
  const auto args = rutas::USUARIO() / "falsas" / "descargar.args";
  EXPECT_TRUE(hasta([&] { return pruebas::leer(args) == "[\"duka:forex:EURUSD:1h\", \"2.0\"]\n"; }))
      << pruebas::leer(args);
  // The queue is emptied again: the download's watcher outlives the test's server.
  pruebas::escribir(servidor::estado().COLA_DESCARGA, "[]");

  srv.salir();
  for (size_t i = 0; i < claves.size(); ++i) EXPECT_TRUE(hasta([&] { return acabado(pids[i]); })) << claves[i];
  EXPECT_TRUE(hasta([] { return servidor::acciones::vigilantes_activos() == 0; }));
  tareas::parar_todas();  // whatever a failure above left running
  tareas::EJECUTABLE.clear();
}
