// The generation loop, the bank record it writes and the state file.
#include <algorithm>
#include <chrono>
#include <map>
#include <thread>
#include <tuple>
#include <fcntl.h>

#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "fondeo/fondeo.hpp"
#include "generador/banco/banco.hpp"
#include "generador/banco/archivo.hpp"
#include "generador/banco/leer.hpp"
#include "generador/banco/escribir.hpp"
#include "generador/genoma/configuracion.hpp"
#include "generador/evaluacion/medidas.hpp"
#include "generador/evaluacion/curva.hpp"
#include "generador/evaluacion/nota.hpp"
#include "generador/evaluacion/filtros_usuario.hpp"
#include "generador/genoma/mutacion.hpp"
#include "generador/busqueda/generar.hpp"
#include "generador/examen/tarea.hpp"
#include "generador/busqueda/registro_banco.hpp"
#include "generador/tests/lab_guion.hpp"
#include "pruebas/mercados.hpp"
#include "generador/tests/registro_prueba.hpp"
#include "motor/motor.hpp"
#include "pruebas/pruebas.hpp"
#include "rutas/rutas.hpp"

using generador::Json;
namespace fs = std::filesystem;

namespace {

using registro_prueba::claves;
const auto& CLAVES_REGISTRO = registro_prueba::CLAVES;

// A small search on the fixture market with loose filters.
Json config(const Json& cambios = Json::object()) {
  Json c = {{"clase", "accion"}, {"sim", "TST"},    {"tf", "1h"},          {"poblacion", 20},
            {"generaciones", 3}, {"semilla", 7},    {"min_ops", 5},        {"min_anual", 0.0},
            {"min_pf", 1.0},     {"max_caida", -90.0}, {"salidas", {"fija"}}, {"max_filtros", 1}};
  c.update(cambios);
  return c;
}

// Bank entries without the time they were written.
Json sin_hora(Json b) {
  for (Json& r : b) r.erase("hora");
  return b;
}

struct Generar : ::testing::Test {
  std::optional<pruebas::DatosTemporales> datos;
  lab_guion::LabGuion* lab = nullptr;
  bool falla = false;
  std::function<void()> antes_de_correr;
  generador::NotaRapida nota_rapida;  // the funding module's own when empty
  bool lab_real = false;  // the run's own lab instead of the scripted one
  int hilos = 1;

  void SetUp() override { nueva_carpeta(); }

  void nueva_carpeta() {
    datos.reset();
    datos.emplace();
    motor::iniciar();
    pruebas::mercado_en_datos("accion", "TST", 4000);
  }

  void correr(const Json& cfg) {
    generador::escribir(generador::CONFIG(), cfg);
    generador::OpcionesGenerar op;
    op.hilos = hilos;
    if (!lab_real) op.lab = [this](const std::string& clase) {
      auto l = std::make_unique<lab_guion::LabGuion>(clase);
      l->falla = falla;
      l->antes_de_correr = antes_de_correr;
      lab = l.get();
      return l;
    };
    if (nota_rapida) op.nota_rapida = nota_rapida;
    generador::generar(op);
  }
  Json estado() { return generador::leer(generador::ESTADO(), nullptr); }
  Json banco() { return generador::leer(generador::BANCO(), nullptr); }
};

TEST_F(Generar, UnaCorridaCompleta) {
  correr(config());
  const Json est = estado();
  EXPECT_EQ(claves(est), (std::vector<std::string>{"en_marcha", "config", "generacion", "evaluadas", "inicio",
                                                   "mejor", "media", "reinicios", "error", "cerca", "hora",
                                                   "en_banco", "siguiente", "record", "intentos_reserva", "fin"}));
  EXPECT_EQ(est["en_marcha"], false);
  EXPECT_EQ(est["generacion"], 3);
  EXPECT_EQ(est["mejor"].size(), 3u);
  EXPECT_EQ(est["media"].size(), 3u);
  EXPECT_GE(est["evaluadas"].get<int>(), 20);
  EXPECT_EQ(est["config"]["_vol"], true);
  EXPECT_TRUE(est["fin"].is_number_float());
  // The record only grows; the last best score is at most the record.
  EXPECT_GE(est["record"].get<double>(), est["mejor"][0].get<double>());

  const Json b = banco();
  ASSERT_FALSE(b.empty());
  EXPECT_EQ(est["en_banco"], b.size());
  std::set<std::string> vistas;
  for (size_t i = 0; i < b.size(); ++i) {
    const Json& r = b[i];
    EXPECT_EQ(claves(r), CLAVES_REGISTRO);
    EXPECT_EQ(r["id"], generador::ident(static_cast<std::int64_t>(i) + 1));
    EXPECT_EQ(r["clave"], "TST|1h|1|" + generador::clave(r["gen"]));
    EXPECT_TRUE(vistas.insert(r["clave"]).second) << "a genome entered twice";
    EXPECT_GT(r["ciegas"]["anual"].get<double>(), 0);
    EXPECT_TRUE(generador::pasa_filtros(r["eleccion"], generador::config_generar()));
    EXPECT_TRUE(r["examen"].is_null() && r["reserva"].is_null());
    EXPECT_EQ(r["mercado"], "TST");
    EXPECT_EQ(r["ranking"], "nota");
    EXPECT_GE(r["generacion"].get<int>(), 1);
    EXPECT_LE(r["generacion"].get<int>(), 3);
    EXPECT_LE(r["curva"].size(), 160u);
    EXPECT_EQ(r["corte"].get<std::string>().size(), 10u);
    // Within a generation ids follow the score, best first.
    if (i > 0 && r["generacion"] == b[i - 1]["generacion"]) {
      EXPECT_GE(b[i - 1]["nota"].get<double>(), r["nota"].get<double>());
    }
  }
  EXPECT_EQ(est["siguiente"], b.size() + 1);
  EXPECT_FALSE(fs::exists(generador::PARAR()));
}

TEST_F(Generar, LaMismaSemillaDaElMismoBanco) {
  correr(config());
  const Json primero = sin_hora(banco());
  const Json est1 = estado();
  nueva_carpeta();
  correr(config());
  EXPECT_EQ(sin_hora(banco()), primero);
  EXPECT_EQ(estado()["mejor"], est1["mejor"]);
  EXPECT_EQ(estado()["evaluadas"], est1["evaluadas"]);
}

// Writes as a slow disk does: every generation ends while the files of the
// last one are still being written.
void escribir_despacio(const fs::path& ruta, std::string_view texto) {
  std::this_thread::sleep_for(std::chrono::milliseconds(40));
  generador::escribir_bytes(ruta, texto);
}

// Several workers change nothing but the time: bank, state and task log are
// those of one, with the scripted lab (each worker builds its own with it),
// with the real one (the workers' labs over the run's lab's data objects),
// when every evaluation fails, and when the files of a generation are still
// being written as the next one ends (its sync is put off to the next).
TEST_F(Generar, VariosTrabajadoresDanLoMismoQueUno) {
  struct Caso {
    bool real, falla, despacio;
  };
  for (const Caso& c : {Caso{false, false, false}, Caso{true, false, false}, Caso{false, true, false},
                        Caso{true, false, true}}) {
    SCOPED_TRACE(std::to_string(c.real) + std::to_string(c.falla) + std::to_string(c.despacio));
    std::map<int, std::tuple<Json, Json, std::string>> r;
    for (int h : {1, 3}) {
      nueva_carpeta();
      lab_real = c.real;
      falla = c.falla;
      hilos = h;
      testing::internal::CaptureStdout();
      // All failing, the thirteenth generation is a restart.
      const generador::Escritor antes = c.despacio ? generador::instalar_escritor(escribir_despacio) : nullptr;
      correr(config({{"generaciones", c.falla ? 13 : 4}}));
      if (antes) generador::instalar_escritor(antes);
      std::string log = testing::internal::GetCapturedStdout();
      // Each log line starts with the day and time ("17/12 10:00").
      std::string sin_horas;
      for (std::size_t i = 0, fin; i < log.size(); i = fin + 1) {
        fin = log.find('\n', i);
        sin_horas += log.substr(i + 11, fin - i - 11) + "\n";
      }
      Json est = estado();
      for (const char* k : {"inicio", "hora", "fin"}) est.erase(k);
      r[h] = {sin_hora(banco()), est, sin_horas};
    }
    EXPECT_EQ(std::get<1>(r[3]), std::get<1>(r[1]));
    EXPECT_EQ(std::get<2>(r[3]), std::get<2>(r[1]));
    EXPECT_TRUE(std::get<0>(r[3]) == std::get<0>(r[1]));
    EXPECT_EQ(std::get<0>(r[1]).empty(), c.falla);
    EXPECT_EQ(std::get<1>(r[1])["reinicios"], c.falla ? 1 : 0);
  }
}

TEST_F(Generar, PararAntesDeEmpezar) {
  pruebas::escribir(generador::PARAR(), "");
  correr(config());
  const Json est = estado();
  EXPECT_EQ(est["en_marcha"], false);
  EXPECT_EQ(est["generacion"], 0);
  EXPECT_TRUE(est["mejor"].empty());
  EXPECT_TRUE(est.contains("fin"));
  for (const char* k : {"en_banco", "siguiente", "record", "intentos_reserva"}) EXPECT_FALSE(est.contains(k)) << k;
  EXPECT_FALSE(fs::exists(generador::PARAR()));
  EXPECT_FALSE(fs::exists(generador::BANCO()));
}

TEST_F(Generar, SinDatosNoEmpieza) {
  struct Caso {
    Json cambios;
    std::string error;
  };
  pruebas::mercado_en_datos("accion", "OTRA", 4000, true, 3);
  const std::vector<Caso> casos = {
      {{{"sim", "NADA"}}, "NADA no tiene datos en 1h"},
      {{{"cartera", {"TST", "NADA"}}}, "TST no tiene datos en 1h"},  // one member only
      {{{"tf", "1m"}}, "TST no tiene datos en 1m"},
  };
  for (const Caso& c : casos) {
    pruebas::escribir(generador::PARAR(), "");
    // The start-up writes the state; the error ends it at once.
    generador::escribir(generador::ESTADO(), {{"siguiente", 9}, {"fin", 1.5}});
    correr(config(c.cambios));
    const Json est = estado();
    EXPECT_EQ(est["en_marcha"], false) << c.error;
    EXPECT_EQ(est["error"], c.error);
    EXPECT_EQ(est["fin"], 1.5) << "fin is not written by the no-data error";
    EXPECT_EQ(est["siguiente"], 9);
    EXPECT_TRUE(fs::exists(generador::PARAR())) << "the stop file stays";
    EXPECT_FALSE(fs::exists(generador::BANCO()));
  }
  // A portfolio with two members with data runs.
  fs::remove(generador::PARAR());
  correr(config({{"cartera", {"TST", "OTRA", "NADA"}}, {"generaciones", 1}}));
  EXPECT_TRUE(estado()["error"].is_null());
  EXPECT_EQ(estado()["generacion"], 1);
}

TEST_F(Generar, TodoFallaYReinicia) {
  falla = true;
  testing::internal::CaptureStdout();
  correr(config({{"generaciones", 13}}));
  const std::string log = testing::internal::GetCapturedStdout();
  // Every genome fails the same way: one line in the task log for the run.
  const std::string linea = " error al evaluar un genoma (nota -99): ValueError: señal de prueba que falla\n";
  EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1) << log;
  EXPECT_TRUE(log.ends_with(linea)) << log;
  const Json est = estado();
  EXPECT_EQ(est["mejor"], Json(std::vector<int>(13, -99)));
  EXPECT_EQ(est["media"], Json(std::vector<int>(13, 0)));
  EXPECT_TRUE(est["record"].is_number_float());
  EXPECT_EQ(est["record"], -99.0);
  EXPECT_EQ(est["reinicios"], 1) << "the twelfth stagnant generation counts a restart";
  EXPECT_TRUE(est["cerca"].is_null());
  EXPECT_TRUE(banco().empty());
}

TEST_F(Generar, IdsDespuesDeSiguienteYDelBancoSinRepetirGenomas) {
  correr(config({{"generaciones", 1}}));
  const Json b1 = banco();
  ASSERT_FALSE(b1.empty());
  // A later run continues after the stored number and never banks a known genome again.
  Json est = estado();
  est["siguiente"] = 41;
  est["cosa"] = "de otro";
  generador::escribir(generador::ESTADO(), est);
  correr(config({{"generaciones", 2}}));
  const Json b2 = banco();
  ASSERT_GT(b2.size(), b1.size());
  EXPECT_EQ(b2[b1.size()]["id"], "G00042");
  std::set<std::string> vistas;
  for (const Json& r : b2) EXPECT_TRUE(vistas.insert(r["clave"]).second);
  // Keys no writer names survive; the previous run's values stay until overwritten.
  EXPECT_EQ(estado()["cosa"], "de otro");
}

TEST_F(Generar, SinEstadoLosIdsNuevosPasanDeTodoIdDado) {
  correr(config({{"generaciones", 1}}));
  const Json b1 = banco();
  ASSERT_FALSE(b1.empty());
  // Every strategy was archived, the results and the suspended archive know
  // higher ids, and the state file is lost.
  Json ids = Json::array();
  for (const Json& r : b1) ids.push_back(r["id"]);
  generador::escribir(rutas::BANCO() / generador::ARCHIVADAS_IDS, ids);
  generador::escribir(generador::BANCO(), Json::array());
  generador::escribir(generador::RESULTADOS(), {{"G00050", {{"examen", nullptr}}}});
  generador::anexar_archivo(rutas::BANCO() / generador::ARCHIVO_SUSPENDIDAS, {{"id", "G00060"}, {"clave", "otra"}});
  generador::anexar_archivo(rutas::BANCO() / generador::ARCHIVO_PROBADAS, {{"id", "G00070"}, {"clave", "otra2"}});
  fs::remove(generador::ESTADO());
  correr(config({{"generaciones", 1}}));
  const Json b2 = banco();
  ASSERT_EQ(b2.size(), b1.size()) << "new strategies were dropped as archived";
  EXPECT_EQ(b2[0]["id"], "G00071");
  EXPECT_EQ(estado()["en_banco"], b2.size());
}

TEST_F(Generar, UnaEstrategiaYaArchivadaSaleDelBancoAlEmpezar) {
  correr(config({{"generaciones", 1}}));
  const Json b1 = banco();
  ASSERT_GE(b1.size(), 2u);
  // A kill after the archive line of a strategy pushed out and before the
  // bank rewrite: it stands in both files. An archived line with the id of
  // b1[1] but another key is another strategy, which stays.
  const fs::path archivo = rutas::BANCO() / generador::ARCHIVO_SUSPENDIDAS;
  generador::anexar_archivo(archivo, generador::linea_archivo(b1[0], {{"motivo_archivo", "sin sitio en el banco"}}));
  generador::anexar_archivo(archivo, {{"id", b1[1]["id"]}, {"clave", "de otra"}});
  correr(config({{"generaciones", 1}}));
  std::map<std::string, int> veces;
  for (const Json& r : banco()) ++veces[r["id"].get<std::string>()];
  EXPECT_EQ(veces.count(b1[0]["id"].get<std::string>()), 0u);
  EXPECT_EQ(veces[b1[1]["id"].get<std::string>()], 1);
  const std::string texto = pruebas::leer(archivo);
  EXPECT_EQ(std::count(texto.begin(), texto.end(), '\n'), 2) << texto;
}

TEST_F(Generar, ConservaLoQueOtrosProcesosEscribenEnElBanco) {
  // While the second generation runs, the examiner adopts a breakeven for
  // G00001 and stores its exam; another process archives G00002.
  const Json examen = {{"hora", "01/01/2026 10:00"}, {"aprobado", true}};
  const Json gen_be = {{"fam", "x"}, {"be", 1.5}};
  int corridas = 0;
  bool hecho = false;
  antes_de_correr = [&] {
    if (hecho || !fs::exists(generador::BANCO())) return;
    ++corridas;
    if (corridas < 3) return;
    hecho = true;
    Json b = generador::leer(generador::BANCO(), nullptr);
    ASSERT_GE(b.size(), 2u);
    b[0]["gen"] = gen_be;
    b[0]["reglas"] = {{"entrada", "nueva"}};
    b[0]["breakeven_ajustado"] = {{"be", 1.5}};
    generador::escribir(generador::BANCO(), b);
    generador::guardar_resultado("G00001", "examen", examen);
    generador::escribir(rutas::BANCO() / generador::ARCHIVADAS_IDS, Json::array({"G00002"}));
  };
  correr(config({{"generaciones", 3}}));
  ASSERT_TRUE(hecho);
  const Json b = generador::leer(generador::BANCO(), nullptr);
  ASSERT_FALSE(b.empty());
  EXPECT_EQ(b[0]["id"], "G00001");
  EXPECT_EQ(b[0]["gen"], gen_be);
  EXPECT_EQ(b[0]["reglas"], (Json{{"entrada", "nueva"}}));
  EXPECT_EQ(b[0]["breakeven_ajustado"], (Json{{"be", 1.5}}));
  EXPECT_EQ(b[0]["examen"], examen);
  for (const Json& r : b) EXPECT_NE(r["id"], "G00002");
}

// Whether the bank's file lock was held at each write of the bank: another
// descriptor cannot take it then.
std::vector<bool> bloqueado_al_escribir;
generador::Escritor escritor_previo = nullptr;

void escribir_mirando_cerrojo(const fs::path& ruta, std::string_view texto) {
  if (ruta == generador::BANCO()) {
    fs::path cerrojo = ruta;
    cerrojo += ".lock";
    const int fd = ::open(cerrojo.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    const bool libre = fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) == 0;
    if (fd >= 0) ::close(fd);
    bloqueado_al_escribir.push_back(!libre);
  }
  escritor_previo(ruta, texto);
}

TEST_F(Generar, EscribeElBancoBajoSuCerrojoDeArchivo) {
  bloqueado_al_escribir.clear();
  escritor_previo = generador::instalar_escritor(&escribir_mirando_cerrojo);
  correr(config({{"generaciones", 2}}));
  generador::instalar_escritor(escritor_previo);
  ASSERT_FALSE(bloqueado_al_escribir.empty());
  for (bool b : bloqueado_al_escribir) EXPECT_TRUE(b);
}

TEST_F(Generar, UnBancoIlegibleNoSeSustituye) {
  pruebas::escribir(generador::BANCO(), "[{\"id\": \"G00001\",");
  EXPECT_THROW(correr(config({{"generaciones", 1}})), std::exception);
  EXPECT_EQ(pruebas::leer(generador::BANCO()), "[{\"id\": \"G00001\",");
}

// A generation that admits nothing leaves the bank file as it is: not even
// rewritten with the same bytes (the same inode and modification time).
TEST_F(Generar, SinAdmisionesElBancoNoSeReescribe) {
  correr(config({{"generaciones", 1}}));
  ASSERT_FALSE(banco().empty());
  struct stat antes {};
  ASSERT_EQ(::stat(generador::BANCO().c_str(), &antes), 0);
  const std::string bytes = pruebas::leer(generador::BANCO());

  correr(config({{"generaciones", 3}, {"semilla", 8}, {"min_anual", 1e9}}));
  EXPECT_EQ(estado()["generacion"], 3);
  struct stat despues {};
  ASSERT_EQ(::stat(generador::BANCO().c_str(), &despues), 0);
  EXPECT_EQ(despues.st_ino, antes.st_ino);
  EXPECT_EQ(despues.st_mtim.tv_sec, antes.st_mtim.tv_sec);
  EXPECT_EQ(despues.st_mtim.tv_nsec, antes.st_mtim.tv_nsec);
  EXPECT_EQ(pruebas::leer(generador::BANCO()), bytes);
}

TEST_F(Generar, CuentasDeUnConfigEditadoAMano) {
  struct Caso {
    Json valor;
    std::int64_t queda;
  };
  for (const Caso& c : std::vector<Caso>{{1, 20}, {-5, 20}, {100000, 400}, {"mucha", 150}, {25.7, 25}, {"30", 30}}) {
    generador::escribir(generador::CONFIG(), config({{"poblacion", c.valor}}));
    EXPECT_EQ(generador::config_generar()["poblacion"], c.queda) << c.valor;
  }
  // A negative count runs no generation (0 would run until stopped).
  for (const Caso& c : std::vector<Caso>{{-3, -1}, {"2", 2}, {" 4 ", 4}, {"dos", 0}, {2.9, 2}, {-0.5, 0}}) {
    generador::escribir(generador::CONFIG(), config({{"generaciones", c.valor}}));
    EXPECT_EQ(generador::config_generar()["generaciones"], c.queda) << c.valor;
  }
  correr(config({{"generaciones", -3}}));
  EXPECT_EQ(estado()["generacion"], 0);
  EXPECT_EQ(estado()["en_marcha"], false);
  correr(config({{"generaciones", "2"}}));
  EXPECT_EQ(estado()["generacion"], 2);
  pruebas::escribir(generador::PARAR(), "");
  generador::escribir(generador::CONFIG(), config({{"poblacion", 2}}));
  correr(config({{"poblacion", 2}, {"generaciones", 1}}));
  fs::remove(generador::PARAR());
  correr(config({{"poblacion", 2}, {"generaciones", 1}}));
  EXPECT_EQ(estado()["en_marcha"], false);
  EXPECT_EQ(estado()["config"]["poblacion"], 20);
}

// A quick score that fails the test when it is called.
double no_se_llama(const std::vector<motor::Operacion>&, std::int64_t, std::int64_t, const std::string&) {
  ADD_FAILURE() << "the quick score was called";
  return 0.0;
}

TEST_F(Generar, SoloElRankingFondeoUsaLaNotaRapida) {
  for (const char* ranking : {"nota", "pf"}) {
    const Json cfg = config({{"ranking", ranking}, {"generaciones", 2}});
    correr(cfg);
    const Json real = sin_hora(banco());
    ASSERT_FALSE(real.empty());
    nueva_carpeta();
    nota_rapida = no_se_llama;
    correr(cfg);
    EXPECT_EQ(sin_hora(banco()), real) << ranking;
    nota_rapida = nullptr;
    nueva_carpeta();
  }
}

TEST_F(Generar, RankingFondeo) {
  const Json cfg = config({{"ranking", "fondeo"}, {"generaciones", 2}, {"min_ops", 20}});
  std::set<double> vistas;
  nota_rapida = [&](const std::vector<motor::Operacion>& ops, std::int64_t desde, std::int64_t hasta,
                    const std::string& regla) {
    EXPECT_EQ(regla, "ftmo2_100k");
    const double r = fondeo::nota_rapida(ops, desde, hasta, regla);
    vistas.insert(r);
    return r;
  };
  correr(cfg);
  const Json b = sin_hora(banco());
  ASSERT_FALSE(b.empty());
  EXPECT_GT(vistas.size(), 1u);
  for (const Json& r : b) {
    EXPECT_EQ(r["ranking"], "fondeo");
    ASSERT_TRUE(r["eleccion"].contains("fondeo"));
    EXPECT_TRUE(vistas.count(r["eleccion"]["fondeo"].get<double>())) << r["eleccion"]["fondeo"];
    EXPECT_EQ(r["nota"], comun::py_round(generador::nota(r["eleccion"], generador::config_generar()), 3));
  }
  // The funding module's own score by default.
  nota_rapida = nullptr;
  nueva_carpeta();
  correr(cfg);
  EXPECT_EQ(sin_hora(banco()), b);
}

TEST_F(Generar, PlantillaDeFondeoQueNoSirve) {
  Json reglas = fondeo::PLANTILLAS();
  reglas[0]["capital"] = 0;
  fondeo::guardar_reglas(reglas);
  const std::vector<std::pair<const char*, const char*>> casos{
      {"nada", "No existe la plantilla de fondeo «nada»"},
      {"ftmo2_10k", "La plantilla «ftmo2_10k» tiene un valor no válido en «capital»."},
  };
  nota_rapida = no_se_llama;
  for (const auto& [regla, error] : casos) {
    correr(config({{"ranking", "fondeo"}, {"fondeo_regla", regla}}));
    EXPECT_EQ(estado()["error"], error);
    EXPECT_EQ(estado()["en_marcha"], false);
    EXPECT_EQ(estado()["generacion"], 0);
    EXPECT_FALSE(fs::exists(generador::BANCO()));
  }
  // Other rankings do not read the template.
  nota_rapida = nullptr;
  correr(config({{"ranking", "nota"}, {"fondeo_regla", "nada"}, {"generaciones", 1}}));
  EXPECT_TRUE(estado()["error"].is_null());
  EXPECT_EQ(estado()["generacion"], 1);
}

TEST(RegistroBanco, IdsYClaves) {
  EXPECT_EQ(generador::ident(7), "G00007");
  EXPECT_EQ(generador::ident(123456), "G123456");
  EXPECT_EQ(generador::numero_de("G00042"), 42);
  EXPECT_THROW(generador::numero_de("G"), comun::ErrorPy);
  EXPECT_EQ(generador::grupo_de("ema"), "Tendencia");
  EXPECT_EQ(generador::grupo_de("inventada"), "Patrones de velas");
  for (auto [ns, fecha] : std::vector<std::pair<std::int64_t, std::string>>{
           {0, "1970-01-01"}, {1710460800LL * 1000000000LL, "2024-03-15"}, {-1, "1969-12-31"},
           {951782400LL * 1000000000LL, "2000-02-29"}})
    EXPECT_EQ(motor::fecha_utc(ns), fecha);
}

TEST(RegistroBanco, ValoresDeLaConfiguracion) {
  Json cfg = generador::CONFIG_INICIAL();
  cfg["ranking"] = nullptr;
  cfg["cartera"] = Json::array();
  const Json x = {{"fam", "inventada"}, {"p", {3}},  {"filtros", Json::array()}, {"stop", 2.0}, {"barras", 24},
                  {"salida", "fija"},   {"tp", 2.0}, {"be", 0},                  {"sesion", false}};
  generador::Hallazgo h{7, x, {{"ops", 3}}, {{"ops", 1}}, 1.23456, 2, Json::array(), 1710460800LL * 1000000000LL};
  Json r;
  try {
    r = generador::registro_banco(cfg, h);
  } catch (const comun::ErrorPy&) {
    // An invented family has no rules sentence: use a catalogue one.
    h.gen["fam"] = "ema";
    h.gen["p"] = {9, 30};
    r = generador::registro_banco(cfg, h);
  }
  EXPECT_EQ(claves(r), CLAVES_REGISTRO);
  EXPECT_EQ(r["id"], "G00007");
  EXPECT_TRUE(r["cartera"].is_null());
  EXPECT_EQ(r["ranking"], "nota");
  EXPECT_EQ(r["nota"], 1.235);
  EXPECT_EQ(r["corte"], "2024-03-15");
  EXPECT_EQ(r["tamano"], "riesgo");
  EXPECT_EQ(r["generacion"], 2);
}

// A record made ahead by a worker and completed at the admission is the
// record registro_banco makes, and its text is the record's dump; text values
// outside ASCII and a curve included.
TEST(RegistroBanco, ElHechoDeAntemanoEsElMismo) {
  Json cfg = generador::CONFIG_INICIAL();
  cfg["sim"] = "ÑU|€";
  const Json x = {{"fam", "ema"}, {"p", {9, 30}}, {"filtros", Json::array()}, {"stop", 2.0}, {"barras", 24},
                  {"salida", "fija"}, {"tp", 2.0},  {"be", 0},                  {"sesion", false}};
  const Json curva = Json::array({Json::array({"2024-01-02", 1.5}), Json::array({"2024-01-03", -0.25})});
  generador::Hallazgo h{41, x, {{"ops", 3}, {"anual", 0.1}}, {{"ops", 1}}, -1.23456, 5, curva, 0};
  generador::RegistroPrevio previo = generador::registro_previo(cfg, h);
  const std::string texto = generador::completar_registro(previo, 41, 5);
  Json r = generador::registro_banco(cfg, h);
  r["hora"] = previo.registro["hora"];
  EXPECT_EQ(previo.registro, r);
  EXPECT_EQ(texto, comun::dumps_utf8(r));
}

TEST(EstadoGenerador, HistoriasDeComoMucho500) {
  Json est = Json::object();
  for (int i = 0; i < 503; ++i) generador::anotar_historia(est, "mejor", i);
  ASSERT_EQ(est["mejor"].size(), 500u);
  EXPECT_EQ(est["mejor"][0], 3);
  EXPECT_EQ(est["mejor"][499], 502);
}

}  // namespace
