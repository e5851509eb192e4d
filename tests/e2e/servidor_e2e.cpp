// The real trivela as the user starts it: no arguments, a data folder, the
// interface files beside the executable.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <functional>
#include <cstring>
#include <memory>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "comun/comun.hpp"
#include "pruebas/esperar.hpp"
#include "pruebas/http.hpp"
#include "pruebas/mercados.hpp"
#include "pruebas/pruebas.hpp"
#include "rutas/rutas.hpp"
#include "tests/e2e/trivela.hpp"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using e2e::accion_e2e;
using e2e::instalar;
using e2e::puerto_de;
using e2e::Trivela;
using pruebas::hasta;

bool pid_vivo(int64_t pid) { return ::kill(static_cast<pid_t>(pid), 0) == 0; }

// The pid of the examiner the watchdog started, other than `antes`; 0 when none comes.
int64_t examinador_de(const fs::path& datos, int64_t antes = 0) {
  int64_t pid = 0;
  hasta([&] {
    auto ficha = comun::leer_json_o(datos / "tareas" / "examinador.json", comun::Json());
    pid = ficha.is_object() ? ficha["pid"].get<int64_t>() : 0;
    return pid != 0 && pid != antes;
  });
  return pid != antes ? pid : 0;
}

bool muere(int64_t pid) { return hasta([&] { return !pid_vivo(pid); }); }

}  // namespace

TEST(ServidorE2E, AbreSuDireccionDeUnaVezYTerminaConSalir) {
  pruebas::CarpetaTemporal carpeta;
  fs::path exe = instalar(carpeta.ruta());
  fs::path datos = carpeta.ruta() / "datos";
  // The browser the launcher opens: a script that writes down what it gets
  // and stays open until the test lets it go.
  fs::path abierta = carpeta.ruta() / "abierta.txt";
  fs::path abierto = carpeta.ruta() / "abierto";
  fs::path navegador = carpeta.ruta() / "navegador.sh";
  pruebas::escribir(navegador, "#!/bin/sh\nprintf '%s' \"$1\" > '" + abierta.string() + "'\nwhile [ -e '" +
                                   abierto.string() + "' ]; do sleep 0.05; done\n");
  pruebas::escribir(abierto, "");
  fs::permissions(navegador, fs::perms::owner_all);
  Trivela t(exe, datos, "0", navegador.string());
  std::string linea = t.leer_hasta("\n", 120);
  const std::string direccion = e2e::direccion_de(linea);
  int puerto = puerto_de(linea);
  ASSERT_GT(puerto, 0) << linea << t.errores(1);
  EXPECT_NE(linea.find("· datos en " + datos.string()), std::string::npos) << linea;
  hasta([&] { return !pruebas::leer(abierta).empty(); });
  // Another account reads every program's arguments in the process list: the
  // secret is in none of them while the browser runs; the browser got a page
  // of the data folder that only the owner can read, which forwards to the address.
  const std::string secreto = direccion.substr(direccion.find("?t=") + 3);
  ASSERT_EQ(secreto.size(), 32u);
  for (const auto& proceso : fs::directory_iterator("/proc")) {
    const std::string pid = proceso.path().filename().string();
    if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
    std::string orden = pruebas::leer(proceso.path() / "cmdline");
    EXPECT_EQ(orden.find(secreto), std::string::npos) << "pid " << pid << ": " << orden;
  }
  fs::remove(abierto);
  const fs::path pagina = datos / "abrir.html";
  EXPECT_EQ(pruebas::leer(abierta), pagina.string());
  EXPECT_EQ(fs::status(pagina).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_NE(pruebas::leer(pagina).find("<meta http-equiv=\"refresh\" content=\"0;url=" + direccion + "\">"),
            std::string::npos);
  const std::string host = "127.0.0.1:" + std::to_string(puerto);
  const std::string token = pruebas::leer(datos / ".token");
  ASSERT_EQ(token.size(), 32u);

  // Another account of the machine: it reaches the port but holds no key.
  auto r = pruebas::pedir(puerto, "GET", "/", {{"Host", host}});
  EXPECT_EQ(r.estado, 403);
  EXPECT_NE(r.cuerpo.find("Acceso denegado"), std::string::npos) << r.cuerpo;
  EXPECT_EQ(pruebas::pedir(puerto, "GET", "/api/estado", {{"Host", host}}).estado, 403);
  // The browser opens the start-up address once and keeps the cookie, whose
  // value is this start's own.
  const std::string objetivo = direccion.substr(direccion.find('/', 7));
  r = pruebas::pedir(puerto, "GET", objetivo, {{"Host", host}});
  EXPECT_EQ(r.estado, 200);
  EXPECT_EQ(r.cuerpo, "<b></b>");
  const std::string galleta = r.cabecera("Set-Cookie").substr(0, r.cabecera("Set-Cookie").find(';'));
  const std::string nombre = "trivela_" + std::to_string(puerto) + "=";
  EXPECT_EQ(galleta.substr(0, nombre.size()), nombre);
  EXPECT_NE(galleta, nombre + token);
  EXPECT_EQ(pruebas::pedir(puerto, "GET", objetivo, {{"Host", host}}).estado, 403);
  EXPECT_EQ(pruebas::pedir(puerto, "GET", "/", {{"Host", host}, {"Cookie", galleta}}).estado, 200);
  EXPECT_EQ(pruebas::pedir(puerto, "GET", "/", {{"Host", host}, {"Cookie", nombre + token}}).estado, 403);
  EXPECT_EQ(pruebas::pedir(puerto, "GET", "/", {{"Host", "evil.example:" + std::to_string(puerto)}}).estado, 403);
  // The download catalogue of the real module, as the browser reads it.
  r = e2e::pedir_e2e(puerto, token, "GET", "/api/catalogo");
  EXPECT_EQ(r.estado, 200);
  auto filas = comun::loads(r.cuerpo);
  ASSERT_TRUE(filas.is_array() && !filas.empty()) << r.cuerpo.substr(0, 200);
  std::vector<std::string> claves;
  for (auto it = filas[0].begin(); it != filas[0].end(); ++it) claves.push_back(it.key());
  EXPECT_EQ(claves, (std::vector<std::string>{"id", "clase", "sim", "nombre", "fuente", "velas", "descargado"}));
  EXPECT_EQ(filas[0]["descargado"], false);

  // A CSV upload imported by the real importer.
  std::string csv = "Datetime,Open,High,Low,Close\n";
  for (int64_t i = 0, t = 1704153600; i < 2000; ++i, t += 60) {
    char fecha[32];
    std::tm tm{};
    time_t s = static_cast<time_t>(t);
    gmtime_r(&s, &tm);
    std::strftime(fecha, sizeof fecha, "%Y-%m-%d %H:%M:%S", &tm);
    csv += std::string(fecha) + ",1.0845,1.0846,1.0844,1.0845\n";
  }
  r = pruebas::pedir(puerto, "POST", "/api/importar?clase=forex&sim=eurusd&velas=1m", {{"Host", host}, {"X-Token", token}},
                     csv);
  EXPECT_EQ(r.cuerpo,
            R"({"ok": true, "texto": "EURUSD importado: 2.000 velas de 1m del 2024-01-02 al 2024-01-03."})");
  EXPECT_TRUE(fs::exists(datos / "minutos" / "forex_EURUSD_1m.csv"));

  // The watchdog has started the examiner; "salir" stops it with the server.
  int64_t examinador = examinador_de(datos);
  ASSERT_GT(examinador, 0);

  auto antes = std::chrono::steady_clock::now();
  r = pruebas::pedir(puerto, "POST", "/api/accion", {{"Host", host}, {"X-Token", token}}, R"({"accion": "salir"})");
  EXPECT_EQ(r.cuerpo, R"({"ok": true, "texto": "Cerrando Trivela…"})");
  ASSERT_TRUE(t.esperar(120));
  double segundos = std::chrono::duration<double>(std::chrono::steady_clock::now() - antes).count();
  EXPECT_EQ(t.codigo(), 0);
  // Not held up by the examiner, nor by a connection until a whole request's limit (30 s).
  EXPECT_LT(segundos, 25);
  EXPECT_TRUE(muere(examinador));
  EXPECT_THROW(pruebas::intercambio_crudo(puerto, "GET / HTTP/1.1\r\n\r\n", 0.5), std::runtime_error)
      << "still serving";

  // The cookie dies with the server: the next start on the same port refuses
  // it, while a program of the user still gets in with the token. On a busy
  // machine another program may be handed the freed port for a while: the
  // start is tried again until the port is free.
  std::unique_ptr<Trivela> otra;
  std::string error;
  const bool arrancada = pruebas::hasta([&] {
    otra = std::make_unique<Trivela>(exe, datos, std::to_string(puerto));
    if (puerto_de(otra->leer_hasta("\n", 120)) == puerto) return true;
    error = otra->errores(1);
    return false;
  });
  ASSERT_TRUE(arrancada) << error;
  EXPECT_EQ(pruebas::pedir(puerto, "GET", "/api/estado", {{"Host", host}, {"Cookie", galleta}}).estado, 403);
  EXPECT_EQ(e2e::pedir_e2e(puerto, token, "GET", "/api/catalogo").estado, 200);
  EXPECT_EQ(e2e::accion_e2e(puerto, token, {{"accion", "salir"}})["ok"], true);
  EXPECT_TRUE(otra->esperar(120));
}


// Ctrl+C, a kill or a closed terminal end the server as "salir" does, with its
// tasks; a kill -9 cannot be caught: its tasks run on and the next server
// finds them.
TEST(ServidorE2E, LasSenalesCierranComoSalirYUnKill9DejaLasTareas) {
  pruebas::CarpetaTemporal carpeta;
  fs::path exe = instalar(carpeta.ruta());
  for (int senal : {SIGINT, SIGTERM, SIGHUP}) {
    SCOPED_TRACE(strsignal(senal));
    fs::path datos = carpeta.ruta() / ("datos" + std::to_string(senal));
    Trivela t(exe, datos, "0");
    ASSERT_GT(puerto_de(t.leer_hasta("\n", 120)), 0) << t.errores(1);
    int64_t examinador = examinador_de(datos);
    ASSERT_GT(examinador, 0);
    ::kill(t.pid(), senal);
    ASSERT_TRUE(t.esperar(120));
    EXPECT_EQ(t.codigo(), 0);
    EXPECT_TRUE(muere(examinador));
  }

  fs::path datos = carpeta.ruta() / "datos9";
  int64_t examinador = 0;
  {
    Trivela t(exe, datos, "0");
    ASSERT_GT(puerto_de(t.leer_hasta("\n", 120)), 0) << t.errores(1);
    examinador = examinador_de(datos);
    ASSERT_GT(examinador, 0);
    ::kill(t.pid(), SIGKILL);
    ASSERT_TRUE(t.esperar(120));
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_TRUE(pid_vivo(examinador));
  Trivela otro(exe, datos, "0");
  ASSERT_GT(puerto_de(otro.leer_hasta("\n", 120)), 0) << otro.errores(1);
  std::this_thread::sleep_for(std::chrono::milliseconds(500));  // the watchdog's first round found it alive
  EXPECT_EQ(examinador_de(datos), examinador);
  ::kill(otro.pid(), SIGTERM);
  ASSERT_TRUE(otro.esperar(120));
  EXPECT_TRUE(muere(examinador));
}

TEST(ServidorE2E, PuertoOcupadoSinLineaYSinTocarElBanco) {
  pruebas::CarpetaTemporal carpeta;
  fs::path exe = instalar(carpeta.ruta());
  Trivela primero(exe, carpeta.ruta() / "datos1", "0");
  int puerto = puerto_de(primero.leer_hasta("\n", 120));
  ASSERT_GT(puerto, 0);
  EXPECT_TRUE(fs::exists(carpeta.ruta() / "datos1" / "banco" / ".migracion_ciegas"));

  fs::path datos2 = carpeta.ruta() / "datos2";
  Trivela segundo(exe, datos2, std::to_string(puerto));
  ASSERT_TRUE(segundo.esperar(120));
  EXPECT_NE(segundo.codigo(), 0);
  EXPECT_EQ(segundo.leer_hasta("\n", 0.5), "");
  std::string err = segundo.errores(1);
  EXPECT_NE(err.find(std::to_string(puerto)), std::string::npos) << err;
  EXPECT_FALSE(fs::exists(datos2 / "banco" / ".migracion_ciegas"));
  EXPECT_FALSE(fs::exists(datos2 / "tareas" / "examinador.json"));

  const std::string token = pruebas::leer(carpeta.ruta() / "datos1" / ".token");
  pruebas::pedir(puerto, "POST", "/api/accion", {{"Host", "127.0.0.1:" + std::to_string(puerto)}, {"X-Token", token}},
                 R"({"accion": "salir"})");
  EXPECT_TRUE(primero.esperar(120));
}

namespace {

// Waits up to `limite` seconds for `cumple` on the generator's state file.
comun::Json estado_cuando(const fs::path& datos, double limite, const std::function<bool(const comun::Json&)>& cumple) {
  auto hasta = std::chrono::steady_clock::now() + std::chrono::duration<double>(limite);
  comun::Json e;
  while (std::chrono::steady_clock::now() < hasta) {
    e = comun::leer_json_o(datos / "banco" / "estado.json", comun::Json());
    if (e.is_object() && cumple(e)) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return e;
}

}  // namespace

TEST(ServidorE2E, ElGeneradorArrancaDesdeLaInterfazYParaConParar) {
  pruebas::CarpetaTemporal carpeta;
  fs::path exe = instalar(carpeta.ruta());
  pruebas::DatosTemporales datos;
  pruebas::mercado_en_datos("accion", "TST", 12000);
  const fs::path usuario = rutas::USUARIO();
  Trivela t(exe, usuario, "0");
  int puerto = puerto_de(t.leer_hasta("\n", 120));
  ASSERT_GT(puerto, 0) << t.errores(1);
  const std::string token = pruebas::leer(usuario / ".token");
  const comun::Json cfg = {{"clase", "accion"}, {"sim", "TST"},  {"tf", "4h"},   {"poblacion", 20},
                           {"generaciones", 3}, {"semilla", 11}, {"min_ops", 5}, {"min_anual", 0.0},
                           {"min_pf", 1.0},     {"max_caida", -90.0}};
  auto r = accion_e2e(puerto, token, {{"accion", "iniciar"}, {"config", cfg}});
  EXPECT_EQ(r, comun::Json({{"ok", true}, {"texto", "Generador en marcha."}}));
  auto e = estado_cuando(usuario, 600, [](const comun::Json& e) {
    return e.value("en_marcha", comun::Json(true)) == false;
  });
  comun::Json sin_config = e;
  if (sin_config.is_object()) sin_config.erase("config");
  ASSERT_EQ(e.value("generacion", comun::Json()), 3) << comun::dumps_utf8(sin_config).substr(0, 600);
  auto banco = comun::leer_json_o(usuario / "banco" / "banco.json", comun::Json::array());
  EXPECT_FALSE(banco.empty());

  // A run without a limit ends at "parar".
  comun::Json sin_limite = cfg;
  sin_limite["generaciones"] = 0;
  // The first task may still be exiting.
  hasta([&] { return (r = accion_e2e(puerto, token, {{"accion", "iniciar"}, {"config", sin_limite}}))["ok"] == true; });
  ASSERT_EQ(r["ok"], true) << r;
  const comun::Json inicio = e["inicio"];
  e = estado_cuando(usuario, 600, [&](const comun::Json& e) {
    return e.value("inicio", comun::Json()) != inicio && e.value("generacion", comun::Json(0)) >= 1;
  });
  ASSERT_NE(e.value("inicio", comun::Json()), inicio);
  EXPECT_EQ(accion_e2e(puerto, token, {{"accion", "parar"}})["ok"], true);
  e = estado_cuando(usuario, 600, [](const comun::Json& e) { return e.value("en_marcha", comun::Json(true)) == false; });
  EXPECT_EQ(e.value("en_marcha", comun::Json()), false);
  // The stop file is removed by the task after it writes its last state: give it the moment it needs.
  hasta([&] { return !fs::exists(usuario / "banco" / "PARAR"); });
  EXPECT_FALSE(fs::exists(usuario / "banco" / "PARAR"));
  accion_e2e(puerto, token, {{"accion", "salir"}});
  EXPECT_TRUE(t.esperar(120));
}
