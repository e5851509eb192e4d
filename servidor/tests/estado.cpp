// The server's state, the task helpers and the action dispatcher, without HTTP.
#include <signal.h>
#include <sys/stat.h>

#include <regex>

#include "pruebas/esperar.hpp"
#include "servidor/estado/accion.hpp"
#include "servidor/estado/tareas.hpp"
#include "servidor/tests/ayuda.hpp"

using namespace prueba_servidor;

TEST(Estado, TokenCreadoUnaVezYReleido) {
  pruebas::DatosTemporales datos;
  servidor::cargar();
  servidor::Estado& e = servidor::estado();
  EXPECT_EQ(e.PUERTO, 8710);
  EXPECT_EQ(e._FT, datos.ruta() / "datos" / ".token");
  EXPECT_TRUE(std::regex_match(e.TOKEN, std::regex("[0-9a-f]{32}"))) << e.TOKEN;
  EXPECT_EQ(pruebas::leer(e._FT), e.TOKEN);  // no line end
  struct stat st {};
  ASSERT_EQ(::stat(e._FT.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  const std::string primero = e.TOKEN;
  const fs::path ft = e._FT;
  servidor::cargar();  // `e` is gone: a new state
  EXPECT_EQ(servidor::estado().TOKEN, primero);
  pruebas::escribir(ft, "  abc123 \r\n");
  EXPECT_EQ(servidor::token_de(ft), "abc123");
  fs::remove(ft);
  servidor::cargar();
  EXPECT_NE(servidor::estado().TOKEN, primero);
  // An empty or blank file makes a new token: an empty one would refuse every request.
  for (const char* vacio : {"", " \n\t"}) {
    pruebas::escribir(ft, vacio);
    const std::string nuevo = servidor::token_de(ft);
    EXPECT_TRUE(std::regex_match(nuevo, std::regex("[0-9a-f]{32}"))) << nuevo;
    EXPECT_EQ(pruebas::leer(ft), nuevo);
    ASSERT_EQ(::stat(ft.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
  }
}

TEST(Estado, ExternasSoloUnMapa) {
  pruebas::DatosTemporales datos;
  servidor::cargar();
  auto banco = servidor::servicios_reales().banco;
  fs::path f = servidor::estado().EXTERNAS;
  EXPECT_EQ(servidor::externas(banco), Json::object());
  for (const char* contenido : {"[1, 2]", "{roto", "0", "{}"}) {
    pruebas::escribir(f, contenido);
    EXPECT_EQ(servidor::externas(banco), Json::object()) << contenido;
  }
  pruebas::escribir(f, R"({"X1": {"mercado": "EURUSD"}})");
  EXPECT_EQ(servidor::externas(banco), Json::parse(R"({"X1": {"mercado": "EURUSD"}})"));
}

TEST(Tareas, LanzarEnMarchaYRobustez) {
  Falsos f;
  auto s = f.servicios();
  s.tareas.info = [](const std::string& clave) -> std::optional<Json> {
    if (clave != "robustez") return std::nullopt;
    return Json{{"pid", 1}, {"nombre", "robustez"}, {"args", {"G00012", "rapido"}}, {"inicio", 1.0}};
  };
  servidor::lanzar(s.tareas);
  servidor::lanzar(s.tareas, {"examen", "G00012"});
  servidor::lanzar(s.tareas, {"reserva", "G7"});
  EXPECT_EQ(f.lanzadas, (std::vector<std::string>{"generar generador", "examen generador examen G00012",
                                                  "reserva generador reserva G7"}));
  EXPECT_TRUE(servidor::en_marcha(s.tareas));
  EXPECT_TRUE(servidor::en_marcha(s.tareas, "examen"));
  EXPECT_FALSE(servidor::en_marcha(s.tareas, "flujo"));
  EXPECT_EQ(servidor::pro_en_marcha(s.tareas), "G00012");
  s.tareas.info = [](const std::string&) -> std::optional<Json> { return Json{{"args", Json::array()}}; };
  EXPECT_EQ(servidor::pro_en_marcha(s.tareas), "?");
  s.tareas.info = [](const std::string&) -> std::optional<Json> { return std::nullopt; };
  EXPECT_EQ(servidor::pro_en_marcha(s.tareas), std::nullopt);
}

TEST(Tareas, VigilanteQueNoPuedeLanzarLoDiceCadaVez) {
  Falsos f;
  auto s = f.servicios();
  f.vivas.clear();
  std::atomic<int> intentos{0};
  s.tareas.lanzar = [&](const std::string&, const std::string&, const std::vector<std::string>&) {
    ++intentos;
    throw comun::ErrorPy("OSError", "sin procesos");
  };
  testing::internal::CaptureStdout();
  {
    servidor::Examinador vigilante(s.tareas, std::chrono::milliseconds(40));
    while (intentos < 3) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  std::string salida = testing::internal::GetCapturedStdout();
  const std::string linea = "examinador: OSError: sin procesos\n";
  EXPECT_EQ(salida.substr(0, 3 * linea.size()), linea + linea + linea);
}

TEST(Tareas, VigilanteRelanzaElExaminadorMuerto) {
  pruebas::DatosTemporales datos;
  tareas::EJECUTABLE = pruebas::exe_trivela();
  // Each examiner is held until it is killed.
  pruebas::escribir(rutas::USUARIO() / "falsas" / "generador_examinador.txt",
                    "decir en marcha\nesperar " + (rutas::USUARIO() / "falsas" / "nunca").string() + "\n");
  auto pid = [] {
    auto f = tareas::info("examinador");
    return f ? (*f)["pid"].get<int64_t>() : int64_t{0};
  };
  // The pid of a live examiner other than `antes`; 0 when none comes.
  auto otro = [&](int64_t antes) {
    int64_t p = 0;
    pruebas::hasta([&] { return (p = pid()) != 0 && p != antes; });
    return p != antes ? p : int64_t{0};
  };
  auto rondas = std::make_shared<std::atomic<int>>(0);
  {
    servidor::Examinador vigilante(contando_rondas(servidor::servicios_reales().tareas, rondas),
                                   std::chrono::milliseconds(200));
    int64_t primero = otro(0);
    ASSERT_GT(primero, 0);
    const int vistas = *rondas;
    ASSERT_TRUE(pruebas::hasta([&] { return *rondas >= vistas + 2; }));  // rounds that find it alive
    EXPECT_EQ(pid(), primero);
    ::kill(static_cast<pid_t>(primero), SIGKILL);
    int64_t segundo = otro(primero);
    EXPECT_GT(segundo, 0);
  }
  // Both processes ran the script (the second may still be starting).
  std::string log;
  pruebas::hasta([&] { return (log = pruebas::leer(rutas::REGISTROS() / "examinador.log")) == "en marcha\nen marcha\n"; });
  EXPECT_EQ(log, "en marcha\nen marcha\n");
  tareas::parar_todas();
  tareas::EJECUTABLE.clear();
}

TEST(Acciones, DesconocidasYSalir) {
  Falsos f;
  auto s = f.servicios();
  int apagados = 0;
  servidor::ContextoAccion ctx{s, [&] { ++apagados; }, [] {}};
  auto r = servidor::accion(Json{{"accion", "nada"}}, ctx);
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.texto, "Acción desconocida.");
  for (const Json& p : {Json::object(), Json{{"accion", 5}}, Json{{"accion", "SALIR"}}, Json{{"accion", nullptr}}})
    EXPECT_EQ(servidor::accion(p, ctx).texto, "Acción desconocida.") << p;
  EXPECT_THROW(servidor::accion(Json::array(), ctx), comun::ErrorPy);
  EXPECT_EQ(apagados, 0);
  r = servidor::accion(Json{{"accion", "salir"}}, ctx);
  EXPECT_TRUE(r.ok);
  EXPECT_EQ(r.texto, "Cerrando Trivela…");
  EXPECT_EQ(apagados, 1);
  EXPECT_EQ(servidor::tabla_acciones().size(), 27u);
}
