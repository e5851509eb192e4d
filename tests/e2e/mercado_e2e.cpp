// The real trivela with its real tasks: a market downloaded from a stand-in
// chart service reaches the market list, and a bank strategy's funding exams
// and live challenge are computed on the real lab.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <thread>

#include "comun/comun.hpp"
#include "pruebas/esperar.hpp"
#include "pruebas/http.hpp"
#include "pruebas/mercados.hpp"
#include "pruebas/pruebas.hpp"
#include "rutas/rutas.hpp"

// These tests start the installed program as a child process and drive it over its local HTTP
// interface, as a browser would. Servidor owns that process: building it waits for the announced
// port and reads the token that requests carry, and destroying it asks the program to quit. Each
// test prepares its data folder first and declares it before the server, so reverse destruction
// stops the process while the folder still exists. Work done by background tasks is awaited by
// polling replies and files.
extern char** environ;

namespace {

namespace fs = std::filesystem;
using comun::Json;

using pruebas::hasta;

// The server on a free port over the current data folder, its output in a file.
class Servidor {
 public:
  // Port "0" is only in the environment during the spawn: the child inherits it, and it is removed
  // before anything else in the test process can.
  Servidor() {
    ::setenv("TRIVELA_PUERTO", "0", 1);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 1, salida_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // File actions run in the order added, so descriptor 1 must already be the output file when 2
    // is duplicated from it.
    posix_spawn_file_actions_adddup2(&fa, 1, 2);
    std::string exe = pruebas::exe_trivela().string();
    char* argv[] = {exe.data(), nullptr};
    int r = posix_spawn(&pid_, exe.c_str(), &fa, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&fa);
    ::unsetenv("TRIVELA_PUERTO");
    if (r != 0) throw std::runtime_error("posix_spawn");
    const std::string marca = " en http://127.0.0.1:";
    hasta([&] { return pruebas::leer(salida_).find(marca) != std::string::npos; });
    const std::string s = pruebas::leer(salida_);
    // The number starts right after the 21 characters of the mark: with the mark at offset 10,
    // parsing begins at 31 and stops at the first non-digit.
    puerto_ = std::atoi(s.c_str() + s.find(marca) + marca.size());
    token_ = pruebas::leer(rutas::USUARIO() / ".token");
  }
  ~Servidor() {
    if (puerto_ > 0) accion({{"accion", "salir"}});
    int st = 0;
    // WNOHANG gives 0 while the child runs and its pid once reaped. If the wait gives up, SIGKILL
    // and a blocking waitpid make sure no process or zombie stays behind.
    if (!hasta([&] { return ::waitpid(pid_, &st, WNOHANG) == pid_; })) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, &st, 0);
    }
    fs::remove(salida_);
  }
  int puerto() const { return puerto_; }
  // Replies other than 200 become null, so a polling caller sees "not yet" instead of a parse
  // error.
  Json get(const std::string& objetivo) {
    auto r = pruebas::pedir(puerto_, "GET", objetivo,
                            {{"Host", "127.0.0.1:" + std::to_string(puerto_)}, {"X-Token", token_}});
    return r.estado == 200 ? comun::loads(r.cuerpo) : Json();
  }
  // The body is parsed whatever the status, so a refusal's text can be compared too.
  Json accion(const Json& peticion) {
    auto r = pruebas::pedir(puerto_, "POST", "/api/accion",
                            {{"Host", "127.0.0.1:" + std::to_string(puerto_)}, {"X-Token", token_}},
                            comun::dumps_utf8(peticion));
    return comun::loads(r.cuerpo);
  }
  std::string salida() const { return pruebas::leer(salida_); }

 private:
  // The name carries the test process's pid, so parallel test processes don't share it; servers
  // within one process would, hence one at a time.
  fs::path salida_ = fs::temp_directory_path() / ("trivela-e2e-" + std::to_string(::getpid()) + ".txt");
  pid_t pid_ = 0;
  int puerto_ = 0;
  std::string token_;
};

}  // namespace

TEST(MercadoE2E, UnaDescargaDesdeLaInterfazLlegaALaListaDeMercados) {
  pruebas::DatosTemporales datos;
  pruebas::FuenteFalsa fuente;
  pruebas::poner_fuentes({{"yahoo_grafico", fuente.base()}});
  pruebas::RespuestaFalsa grafico;
  grafico.cuerpo = pruebas::grafico_diario(800);
  fuente.responder("/v8/finance/chart/SPY", {grafico});
  Servidor srv;
  ASSERT_GT(srv.puerto(), 0) << srv.salida();
  EXPECT_EQ(srv.accion({{"accion", "descargar"}, {"ids", {"yahoo:etf:SPY:1d"}}}),
            (Json{{"ok", true}, {"texto", "Descargando 1 serie. Puedes seguir usando el programa."}}));
  // The search marks the markets of the market list: SPY once its daily file is listed.
  auto marcado = [&] {
    // The array and emptiness checks come first because r[0] needs an element.
    Json r = srv.get("/api/buscar_mercado?q=SPY");
    return r.is_array() && !r.empty() && r[0]["sim"] == "SPY" && r[0]["descargado"] == true;
  };
  EXPECT_TRUE(hasta(marcado)) << pruebas::leer(rutas::REGISTROS() / "descargar.log");
  // Until the task writes its record, the null default has no "en_marcha" equal to false, so the
  // wait goes on.
  EXPECT_TRUE(hasta([] { return comun::leer_json_o(rutas::USUARIO() / "descarga.json", Json())["en_marcha"] == false; }));
  EXPECT_EQ(comun::leer_json_o(rutas::USUARIO() / "descarga.json", Json())["hechos"], 1);
}

TEST(MercadoE2E, ExamenesDeFondeoYRetoEnDirectoDeUnaEstrategiaDelBanco) {
  pruebas::DatosTemporales datos;
  pruebas::mercado_en_datos("forex", "EURUSD", 6000);
  // Imported from MetaTrader 5: no free source refreshes it, so no download starts.
  pruebas::escribir(rutas::USUARIO() / "fuentes_datos.json", R"({"forex_EURUSD": {"fuente": "mt5"}})");
  Json b = {{"id", "G00001"}, {"clase", "forex"}, {"mercado", "EURUSD"}, {"tf", "1h"}, {"lado", 1},
            {"gen", {{"fam", "ema"}, {"p", {9, 30}}, {"filtros", Json::array()}, {"stop", 2.0}, {"barras", 24},
                     {"salida", "fija"}, {"tp", 2.0}, {"be", 0}, {"sesion", false}}},
            {"examen", nullptr}, {"reserva", nullptr}};
  pruebas::escribir(rutas::BANCO() / "banco.json", comun::dumps_utf8(Json::array({b})));
  pruebas::escribir(rutas::BANCO() / ".migracion_ciegas", "");  // a bank already on the blind-stretch rule
  Servidor srv;
  ASSERT_GT(srv.puerto(), 0) << srv.salida();
  Json f = srv.get("/api/fondeo?id=G00001");
  ASSERT_EQ(f["ok"], true) << f;
  EXPECT_FALSE(f["todo"].empty());
  Json d = srv.get("/api/fondeo_detalle?id=G00001&tramo=todo");
  EXPECT_TRUE(d.contains("ops")) << d;
  EXPECT_EQ(srv.accion({{"accion", "fondeo_directo_crear"}, {"estrategia", "G00001"}, {"m", "2"}})["ok"], true);
  Json l = srv.get("/api/fondeo_directo");
  ASSERT_EQ(l["retos"].size(), 1u) << l;
  EXPECT_EQ(l["retos"][0]["estado"], "en_curso") << l;
  // The request sent "2" as text; the stored challenge holds it as a number.
  EXPECT_EQ(l["retos"][0]["m"], 2.0);
  EXPECT_EQ(l["retos"][0]["gratis"], false);
  EXPECT_FALSE(fs::exists(rutas::USUARIO() / "descarga.json"));
}
