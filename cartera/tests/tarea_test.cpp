// The portfolio task as the interface starts it: the real launcher process
// "--tarea cartera <carteras/p.peticion.json> <carteras/p.json>" in a
// temporary data folder, over a bank filled by a real generator run or
// written by the test.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdio>
#include <sstream>

#include "cartera/cartera.hpp"
#include "generador/generador.hpp"
#include "motor/motor.hpp"
#include "pruebas/mercados.hpp"
#include "pruebas/pruebas.hpp"
#include "rutas/rutas.hpp"
#include "tareas/tareas.hpp"

namespace {

namespace fs = std::filesystem;
using cartera::Json;

const std::vector<std::string> CLAVES = {
    "ok",          "hora",    "desde",  "hasta",  "dias",    "objetivo", "pesos_modo", "max_corr",
    "elegidas",    "pesos",   "cartera", "solas", "pasos",   "corr_semanal", "corr_diaria", "curva",
    "curvas",      "fechas",  "errores", "cortes", "segundos", "texto",   "peticion"};

std::vector<std::string> claves(const Json& o) {
  std::vector<std::string> r;
  for (const auto& [k, v] : o.items()) r.push_back(k);
  return r;
}

std::string ultima_linea(const std::string& t) {
  std::string linea, ultima;
  std::istringstream in(t);
  while (std::getline(in, linea))
    if (!linea.empty()) ultima = linea;
  return ultima;
}

ino_t inodo(const fs::path& p) {
  struct stat st {};
  return stat(p.c_str(), &st) == 0 ? st.st_ino : 0;
}

struct TareaCartera : ::testing::Test {
  pruebas::DatosTemporales datos;
  fs::path peticion, resultado;

  void SetUp() override {
    motor::iniciar();
    tareas::EJECUTABLE = pruebas::exe_trivela();
    peticion = rutas::CARTERAS() / "p.peticion.json";
    resultado = rutas::CARTERAS() / "p.json";
  }

  tareas::Proceso lanzar(const std::vector<std::string>& args) {
    return tareas::lanzar("cartera", "cartera", tareas::Args(args));
  }
  // Runs the task to its end; its exit status.
  int correr(const std::vector<std::string>& args) {
    tareas::Proceso p = lanzar(args);
    const std::optional<int> rc = p.esperar(300);
    if (!rc) p.matar();
    return rc.value_or(-1000);
  }
  int correr() { return correr({peticion.string(), resultado.string()}); }
  std::string log() { return pruebas::leer(rutas::REGISTROS() / "cartera.log"); }
  Json leido() { return comun::loads(pruebas::leer(resultado)); }

  // A short real generator run on the fixture market; the ids of the bank,
  // the first three of them approved.
  std::vector<std::string> llenar_banco() {
    pruebas::mercado_en_datos("accion", "TST", 12000);
    generador::escribir(generador::CONFIG(), {{"clase", "accion"}, {"sim", "TST"}, {"tf", "4h"}, {"poblacion", 20},
                                              {"generaciones", 4}, {"semilla", 11}, {"min_ops", 5},
                                              {"min_anual", 0.0}, {"min_pf", 1.0}, {"max_caida", -90.0}});
    tareas::Proceso gen = tareas::lanzar("generar", "generador");
    EXPECT_EQ(gen.esperar(300).value_or(-1000), 0) << pruebas::leer(rutas::REGISTROS() / "generar.log");
    std::vector<std::string> ids;
    for (const Json& e : generador::leer(generador::BANCO(), Json::array())) ids.push_back(e["id"].get<std::string>());
    for (std::size_t i = 0; i < std::min<std::size_t>(3, ids.size()); ++i)
      generador::guardar_resultado(ids[i], "examen", {{"aprobado", true}});
    return ids;
  }

  void pedir(const std::vector<std::string>& ids, Json extra = Json::object()) {
    Json p = {{"ids", ids},           {"max_n", 4},         {"max_corr", 0.5},
              {"objetivo", "sharpe"}, {"pesos", "iguales"}, {"obligatorias", Json::array()}};
    p.update(extra);
    generador::escribir(peticion, p);
  }
};

// A short real generator run on the fixture market fills the bank; three of
// its strategies are approved and built into a portfolio, then built again
// from the series cache.
TEST_F(TareaCartera, ConstruyeDesdeElBancoYLuegoDesdeLaCache) {
  std::vector<std::string> ids = llenar_banco();
  ASSERT_GE(ids.size(), 3u) << "the fixture market trends up: the run keeps several strategies";
  ids.resize(3);
  std::vector<std::string> ofrecidas;
  for (const auto& c : cartera::candidatas()) ofrecidas.push_back(c.id);
  EXPECT_EQ(ofrecidas, ids);

  pedir({ids[0], ids[1], "G99999", ids[2]});
  double t0 = comun::ahora();
  ASSERT_EQ(correr(), 0) << log();
  const double fria = comun::ahora() - t0;
  const Json r = leido();
  EXPECT_EQ(claves(r), CLAVES);
  EXPECT_EQ(r["ok"], true) << r["texto"];
  EXPECT_EQ(r["peticion"], comun::loads(pruebas::leer(peticion)));
  EXPECT_EQ(ultima_linea(log()), r["texto"].get<std::string>());
  ASSERT_EQ(claves(r["errores"]), std::vector<std::string>{"G99999"});
  EXPECT_NE(r["errores"]["G99999"].get<std::string>().find("No encuentro G99999"), std::string::npos);
  EXPECT_EQ(claves(r["cortes"]), (std::vector<std::string>{ids[0], ids[1], ids[2]}));
  EXPECT_EQ(cartera::serie(ids[0]).second, r["cortes"][ids[0]]) << "the task's series are those of the cache";

  const Json cache = generador::leer(cartera::CACHE(), nullptr);
  ASSERT_EQ(cache.size(), 3u);
  const std::string bytes = pruebas::leer(cartera::CACHE());
  const ino_t antes = inodo(cartera::CACHE());
  t0 = comun::ahora();
  ASSERT_EQ(correr(), 0) << log();
  const double caliente = comun::ahora() - t0;
  EXPECT_EQ(inodo(cartera::CACHE()), antes) << "a cache hit does not write the file";
  EXPECT_EQ(pruebas::leer(cartera::CACHE()), bytes);
  Json r2 = leido(), r1 = r;
  for (Json* x : {&r1, &r2}) x->erase("hora"), x->erase("segundos");
  EXPECT_EQ(r2, r1);
  std::printf("[ medida   ] cartera de 3 estrategias: %.2f s con la caché vacía, %.2f s con la caché llena\n", fria,
              caliente);
}

// What the task refuses or reports, each time through the real process.
TEST_F(TareaCartera, PeticionesQueNoSirven) {
  pedir({});
  ASSERT_EQ(correr(), 0) << log();
  Json r = leido();
  EXPECT_EQ(claves(r), (std::vector<std::string>{"ok", "texto", "errores", "peticion"}));
  EXPECT_EQ(r["texto"], "Hacen falta al menos dos estrategias con datos.");
  EXPECT_EQ(ultima_linea(log()), "Hacen falta al menos dos estrategias con datos.");

  pedir({"G00001", "G00002"}, {{"max_n", std::string(400, 'x')}});
  ASSERT_EQ(correr(), 0) << log();
  r = leido();
  EXPECT_EQ(claves(r), (std::vector<std::string>{"ok", "texto", "peticion"}));
  EXPECT_EQ(r["ok"], false);
  const std::string texto = r["texto"].get<std::string>();
  EXPECT_TRUE(texto.starts_with("Error: ValueError: ")) << texto;
  EXPECT_EQ(texto, comun::cortar(texto, 300));
  EXPECT_EQ(comun::cortar(texto + "x", 300), texto) << "cut at 300 characters";
  EXPECT_EQ(r["peticion"], comun::loads(pruebas::leer(peticion)));
  EXPECT_EQ(ultima_linea(log()), texto);

  // No request, or paths that are not NAME.peticion.json and NAME.json of the
  // portfolio folder: nothing is written and the log says why.
  fs::remove(resultado);
  const fs::path fuera = datos.ruta() / "fuera.json";
  fs::remove(peticion);
  EXPECT_EQ(correr(), 1);
  EXPECT_NE(ultima_linea(log()).find("No existe la petición"), std::string::npos) << log();
  pedir({});
  const std::string c = rutas::CARTERAS().string();
  const std::vector<std::vector<std::string>> malas = {
      {peticion.string(), fuera.string()},
      {peticion.string(), c + "/../fuera.json"},
      {peticion.string(), c + "/q.json"},
      {peticion.string(), c + "/P.json"},
      {c + "/p.json", resultado.string()},
      {peticion.string()},
      {peticion.string(), resultado.string(), "otra"},
  };
  for (const auto& args : malas) {
    EXPECT_EQ(correr(args), 1) << args.back();
    EXPECT_NE(ultima_linea(log()).find("NOMBRE.peticion.json y NOMBRE.json"), std::string::npos) << log();
  }
  EXPECT_FALSE(fs::exists(resultado));
  EXPECT_FALSE(fs::exists(fuera));
  EXPECT_FALSE(fs::exists(rutas::CARTERAS() / "q.json"));
}

// The task killed at any moment of a build with an empty cache: the earlier
// result stays whole or is replaced whole, the cache parses, and the files of
// the bank are not touched.
TEST_F(TareaCartera, MatadaEnCualquierMomento) {
  const std::vector<std::string> ids = llenar_banco();
  ASSERT_GE(ids.size(), 3u);
  for (const char* archivo : {generador::ARCHIVO_PROBADAS, generador::ARCHIVO_SUSPENDIDAS})
    pruebas::escribir(generador::BASE() / archivo, "{\"id\": \"G00900\", \"mercado\": \"TST\"}\n");
  std::vector<fs::path> del_banco = {generador::BANCO(), generador::RESULTADOS(),
                                     generador::BASE() / generador::ARCHIVO_PROBADAS,
                                     generador::BASE() / generador::ARCHIVO_SUSPENDIDAS};
  std::vector<std::string> antes;
  for (const auto& f : del_banco) antes.push_back(pruebas::leer(f));

  pedir(ids);
  ASSERT_EQ(correr(), 0) << log();
  // Waits from 0 up, each 1.5 times the one before, until a build ends before its kill.
  int matadas = 0;
  for (double espera = 0; espera < 60; espera = espera * 1.5 + 0.004) {
    fs::remove(cartera::CACHE());
    pedir(ids, {{"max_corr", espera}});  // each build's result differs from the one before
    const std::string previo = pruebas::leer(resultado);
    tareas::Proceso p = lanzar({peticion.string(), resultado.string()});
    const bool acabada = p.esperar(espera).has_value();
    if (!acabada) {
      p.matar();
      ++matadas;
    }
    const std::string ahora = pruebas::leer(resultado);
    if (ahora != previo) {
      const Json r = comun::loads(ahora);
      EXPECT_EQ(claves(r), CLAVES) << espera;
      EXPECT_EQ(r["peticion"]["max_corr"], espera);
    }
    if (fs::exists(cartera::CACHE())) {
      EXPECT_TRUE(comun::loads(pruebas::leer(cartera::CACHE())).is_object()) << espera;
    }
    for (std::size_t i = 0; i < del_banco.size(); ++i) EXPECT_EQ(pruebas::leer(del_banco[i]), antes[i]) << del_banco[i];
    if (acabada) {
      EXPECT_NE(ahora, previo) << "a build that ended wrote its result";
      break;
    }
  }
  EXPECT_GE(matadas, 3) << "kills land inside the build";
}

}  // namespace
