// The generation task as the interface starts it: the real launcher process
// "trivela --tarea generador" on a fixture market in a temporary data folder.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <map>
#include <random>
#include <set>
#include <thread>
#include <sys/wait.h>
#include <unistd.h>

#include "generador/banco/banco.hpp"
#include "generador/banco/archivo.hpp"
#include "generador/banco/leer.hpp"
#include "generador/banco/escribir.hpp"
#include "generador/busqueda/generar.hpp"
#include "generador/examen/tarea.hpp"
#include "generador/busqueda/registro_banco.hpp"
#include "pruebas/mercados.hpp"
#include "generador/tests/registro_prueba.hpp"
#include "motor/motor.hpp"
#include "pruebas/pruebas.hpp"
#include "rutas/rutas.hpp"
#include "tareas/tareas.hpp"

using generador::Json;
namespace fs = std::filesystem;

namespace {

const Json CONFIG = {{"clase", "accion"}, {"sim", "TST"},  {"tf", "4h"},       {"poblacion", 20},
                     {"generaciones", 3}, {"semilla", 11}, {"min_ops", 5},     {"min_anual", 0.0},
                     {"min_pf", 1.0},     {"max_caida", -90.0}};

struct TareaGenerador : ::testing::Test {
  std::optional<pruebas::DatosTemporales> datos;

  void carpeta() {
    datos.reset();
    datos.emplace();
    motor::iniciar();
    pruebas::mercado_en_datos("accion", "TST", 12000);
    tareas::EJECUTABLE = pruebas::exe_trivela();
  }
  void SetUp() override { carpeta(); }

  // Runs the task to its end; its exit status.
  int correr(const Json& cfg) {
    generador::escribir(generador::CONFIG(), cfg);
    tareas::Proceso p = tareas::lanzar("generar", "generador");
    const std::optional<int> rc = p.esperar(300);
    if (!rc) p.matar();
    return rc.value_or(-1000);
  }
  Json estado() { return generador::leer(generador::ESTADO(), nullptr); }
  std::string log() { return pruebas::leer(rutas::REGISTROS() / "generar.log"); }
};

TEST_F(TareaGenerador, TresGeneracionesYElMismoBancoConLaMismaSemilla) {
  const double t0 = comun::ahora();
  ASSERT_EQ(correr(CONFIG), 0) << log();
  const double segundos = comun::ahora() - t0;
  const Json est = estado();
  EXPECT_EQ(est["en_marcha"], false);
  EXPECT_EQ(est["generacion"], 3);
  EXPECT_EQ(est["mejor"].size(), 3u);
  EXPECT_EQ(est["media"].size(), 3u);
  EXPECT_TRUE(est["error"].is_null());
  EXPECT_TRUE(est.contains("fin"));
  std::printf("[ medida   ] %lld genomas evaluados en %.2f s: %.1f por segundo\n",
              static_cast<long long>(est["evaluadas"].get<std::int64_t>()), segundos,
              static_cast<double>(est["evaluadas"].get<std::int64_t>()) / segundos);

  Json banco = generador::leer(generador::BANCO(), nullptr);
  ASSERT_TRUE(banco.is_array());
  ASSERT_FALSE(banco.empty()) << "the fixture market trends up: some long strategies gain on both stretches";
  EXPECT_EQ(est["en_banco"], banco.size());
  EXPECT_EQ(est["siguiente"], banco.size() + 1);
  for (size_t i = 0; i < banco.size(); ++i) {
    EXPECT_EQ(registro_prueba::claves(banco[i]), registro_prueba::CLAVES);
    EXPECT_EQ(banco[i]["id"], generador::ident(static_cast<std::int64_t>(i) + 1));
    banco[i].erase("hora");
  }

  carpeta();
  ASSERT_EQ(correr(CONFIG), 0) << log();
  Json otra = generador::leer(generador::BANCO(), nullptr);
  for (Json& r : otra) r.erase("hora");
  EXPECT_EQ(otra, banco);
  EXPECT_EQ(estado()["mejor"], est["mejor"]);
}

TEST_F(TareaGenerador, PararAlEmpezarYMercadoSinDatos) {
  pruebas::escribir(generador::PARAR(), "");
  ASSERT_EQ(correr(CONFIG), 0) << log();
  EXPECT_EQ(estado()["generacion"], 0);
  EXPECT_EQ(estado()["en_marcha"], false);
  EXPECT_FALSE(fs::exists(generador::PARAR()));

  Json cfg = CONFIG;
  cfg["sim"] = "NADA";
  ASSERT_EQ(correr(cfg), 0) << log();
  EXPECT_EQ(estado()["error"], "NADA no tiene datos en 4h");
  EXPECT_EQ(estado()["en_marcha"], false);
}

// A run that dies at start says so in the state file, instead of a search
// that looks alive.
TEST_F(TareaGenerador, UnFalloAlEmpezarQuedaEnElEstado) {
  struct Caso {
    Json cambios;
    std::string banco;
  };
  const std::vector<Caso> casos = {
      {Json::object(), "[{\"id\": \"G00001\","},  // a damaged bank
      {{{"tf", "7x"}}, "[]"},
      {{{"piezas", "rsi"}}, "[]"},
  };
  for (const Caso& c : casos) {
    pruebas::escribir(generador::BANCO(), c.banco);
    Json cfg = CONFIG;
    cfg.update(c.cambios);
    EXPECT_NE(correr(cfg), 0) << c.cambios;
    const Json est = estado();
    EXPECT_EQ(est["en_marcha"], false) << c.cambios;
    EXPECT_TRUE(est["error"].is_string()) << c.cambios << " " << log();
    EXPECT_EQ(pruebas::leer(generador::BANCO()), c.banco);
  }
}

// Temporaries that a killed writer left beside the bank are removed when a
// task starts; those of a live process stay.
TEST_F(TareaGenerador, BorraLosTemporalesDeEscritoresMuertos) {
  const pid_t muerto = ::fork();
  if (muerto == 0) ::_exit(0);
  ASSERT_GT(muerto, 0);
  ::waitpid(muerto, nullptr, 0);
  const fs::path huerfano = generador::BANCO().string() + "." + std::to_string(muerto) + ".0.tmp";
  const fs::path vivo = generador::BANCO().string() + "." + std::to_string(::getpid()) + ".0.tmp";
  pruebas::escribir(huerfano, "[");
  pruebas::escribir(vivo, "[");
  pruebas::escribir(generador::PARAR(), "");
  ASSERT_EQ(correr(CONFIG), 0) << log();
  EXPECT_FALSE(fs::exists(huerfano));
  EXPECT_TRUE(fs::exists(vivo));
}

// The ids of the lines of the suspended archive that parse, with their count.
std::map<std::string, int> lineas_por_id() {
  std::map<std::string, int> n;
  for (const generador::LineaArchivada& l :
       generador::lineas_archivadas(rutas::BANCO() / generador::ARCHIVO_SUSPENDIDAS))
    ++n[l.id];
  return n;
}

// SIGKILL at random moments of runs that push examined strategies out of a
// full family (admission, archive line, bank rewrite): once a run ends,
// every strategy stands in exactly one place, with one archive line, and no
// temporary file is left. The runs have four workers, so a kill may come
// while a generation's files are written on the writer thread.
TEST_F(TareaGenerador, MatadoAlAzarNoPierdeNiRepiteEstrategias) {
  rutas::guardar_ajustes({{"cpu_generador", 4}});
  Json cfg = CONFIG;
  cfg["piezas"] = {"rsi"};
  cfg["generaciones"] = 2;
  const double t0 = comun::ahora();
  ASSERT_EQ(correr(cfg), 0) << log();
  const double duracion = comun::ahora() - t0;
  Json banco = generador::leer(generador::BANCO(), nullptr);
  ASSERT_FALSE(banco.empty());
  // The family is full of examined strategies that score worse than any newcomer.
  std::set<std::string> relleno;
  const Json molde = banco[0];
  for (int i = 0; i < generador::MAX_FAMILIA; ++i) {
    Json e = molde;
    e["id"] = generador::ident(9001 + i);
    e["clave"] = "TST|4h|1|relleno-" + std::to_string(i);
    e["nota"] = -50.0;
    e["examen"] = {{"hora", "01/01/2026 10:00"}, {"aprobado", false}};
    relleno.insert(e["id"].get<std::string>());
    banco.push_back(std::move(e));
  }
  generador::escribir(generador::BANCO(), banco);

  std::mt19937 azar(29);
  std::uniform_real_distribution<double> momento(0.0, duracion);
  for (int i = 0; i < 20; ++i) {
    cfg["semilla"] = 100 + i;  // new genomes, new admissions
    generador::escribir(generador::CONFIG(), cfg);
    tareas::Proceso p = tareas::lanzar("generar", "generador");
    std::this_thread::sleep_for(std::chrono::duration<double>(momento(azar)));
    p.matar();
    p.esperar();
  }
  cfg["semilla"] = 999;
  ASSERT_EQ(correr(cfg), 0) << log();

  const std::map<std::string, int> archivadas = lineas_por_id();
  ASSERT_FALSE(archivadas.empty()) << "no strategy was pushed out";
  std::map<std::string, int> en_banco;
  for (const Json& e : generador::leer(generador::BANCO(), nullptr)) ++en_banco[e["id"].get<std::string>()];
  for (const auto& [id, n] : archivadas) EXPECT_EQ(n, 1) << id << " archived " << n << " times";
  for (const auto& [id, n] : en_banco) {
    EXPECT_EQ(n, 1) << id << " stands " << n << " times in the bank";
    EXPECT_FALSE(archivadas.count(id)) << id << " is both in the bank and archived";
  }
  for (const std::string& id : relleno) EXPECT_TRUE(en_banco.count(id) || archivadas.count(id)) << id << " was lost";
  for (const auto& e : fs::directory_iterator(rutas::BANCO()))
    EXPECT_NE(e.path().extension(), ".tmp") << e.path();
}

// A funding template that does not exist ends the run before the bank is
// touched, with the reason in the state file.
TEST_F(TareaGenerador, PlantillaDeFondeoQueNoExiste) {
  Json cfg = CONFIG;
  cfg["generaciones"] = 1;
  ASSERT_EQ(correr(cfg), 0) << log();
  const std::string banco = pruebas::leer(generador::BANCO());
  ASSERT_NE(banco, "[]");

  cfg["ranking"] = "fondeo";
  cfg["fondeo_regla"] = "nada";
  ASSERT_EQ(correr(cfg), 0) << log();
  EXPECT_EQ(estado()["error"], "No existe la plantilla de fondeo «nada»");
  EXPECT_EQ(estado()["en_marcha"], false);
  EXPECT_EQ(estado()["generacion"], 0);
  EXPECT_EQ(pruebas::leer(generador::BANCO()), banco);
}

}  // namespace
