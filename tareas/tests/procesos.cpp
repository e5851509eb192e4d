#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <regex>
#include <sstream>

#include "tareas/tests/ayuda.hpp"

using comun::Json;

namespace {

void escribir_ficha(const std::string& clave, const Json& d) {
  pruebas::escribir(tareas::_ficha(clave), comun::dumps(d));
}

// The start of a process in clock ticks since boot, as /proc shows it.
std::string campo_22(int64_t pid) {
  std::string stat = pruebas::leer("/proc/" + std::to_string(pid) + "/stat");
  std::istringstream campos(stat.substr(stat.rfind(')') + 2));
  std::string campo;
  for (int i = 3; i <= 22; ++i) campos >> campo;
  return campo;
}

}  // namespace

TEST_F(Tareas, OrdenDeLaTarea) {
  std::vector<std::string> esperado = {pruebas::exe_trivela().string(), "--tarea", "prueba", "2", "2.5", "x", "True"};
  EXPECT_EQ(tareas::_orden("prueba", {2, 2.5, "x", true}), esperado);
  tareas::EJECUTABLE.clear();
  EXPECT_EQ(tareas::_orden("g", {}).front(), fs::read_symlink("/proc/self/exe").string());
}

TEST_F(Tareas, ClavesQueNoSonNombresSeguros) {
  EXPECT_EQ(tareas::_ficha("a-B_9"), rutas::TAREAS() / "a-B_9.json");
  for (std::string clave : {"", "../x", "a/b", "a b", "a.json", "a\xc3\xb1o", "x\n", "."}) {
    SCOPED_TRACE(clave);
    try {
      tareas::_ficha(clave);
      ADD_FAILURE() << "accepted";
    } catch (const comun::ErrorPy& e) {
      EXPECT_EQ(e.tipo(), "ValueError");
      EXPECT_NE(std::string(e.what()).find("invalid task key"), std::string::npos);
    }
    EXPECT_THROW(tareas::lanzar(clave, "prueba"), comun::ErrorPy);
    EXPECT_THROW(tareas::info(clave), comun::ErrorPy);
    EXPECT_THROW(tareas::parar(clave), comun::ErrorPy);
    EXPECT_THROW(tareas::registrar_propia(clave, "prueba"), comun::ErrorPy);
  }
  EXPECT_TRUE(fs::is_empty(rutas::TAREAS()));
  EXPECT_TRUE(fs::is_empty(rutas::REGISTROS()));
}

TEST_F(Tareas, FichaConLosBytesDeJsonDumps) {
  double antes = comun::ahora();
  auto& p = lanzar("k", {"decir", "a\xc3\xb1o", "dormir", 30});
  double despues = comun::ahora();
  std::string bytes = pruebas::leer(tareas::_ficha("k"));
  std::smatch m;
  ASSERT_TRUE(std::regex_match(bytes, m,
                               std::regex(R"(\{"pid": (\d+), "nombre": "prueba", "args": \["decir", "a\\u00f1o", )"
                                          R"("dormir", "30"\], "inicio": (\d+\.\d+), "arranque": (\d+)\})")))
      << bytes;
  EXPECT_EQ(std::stoll(m[1]), p.pid());
  EXPECT_GE(std::stod(m[2]), antes);
  EXPECT_LE(std::stod(m[2]), despues);
  EXPECT_EQ(m[3], campo_22(p.pid()));
  // Written through a temporary file that is gone again.
  EXPECT_EQ(std::distance(fs::directory_iterator(rutas::TAREAS()), fs::directory_iterator()), 1);

  auto d = tareas::info("k");
  ASSERT_TRUE(d);
  EXPECT_EQ(comun::dumps(*d), bytes);
  EXPECT_TRUE(hasta([] { return log("k") == "a\xc3\xb1o\n"; }));
}

TEST_F(Tareas, EsperarYRegistroAnexado) {
  auto& p = lanzar("k", {"decir", "uno", "error", "dos", "salir", 3}, {}, true);
  // The call returned after the end; the record stays until asked.
  EXPECT_TRUE(fs::exists(tareas::_ficha("k")));
  EXPECT_EQ(p.esperar(), 3);
  EXPECT_FALSE(tareas::viva("k"));
  EXPECT_FALSE(fs::exists(tareas::_ficha("k")));

  lanzar("k", {"decir", "tres"}, {}, true);
  EXPECT_EQ(log("k"), "uno\ndos\ntres\n");
}

TEST_F(Tareas, SalidaOLogDelLlamador) {
  pruebas::CarpetaTemporal tmp;
  fs::path informe = tmp.ruta() / "informe.txt";
  int fd = ::open(informe.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  ASSERT_GE(fd, 0);
  lanzar("k", {"decir", "a", "error", "b"}, {}, true, fd);
  // The descriptor stays the caller's.
  EXPECT_EQ(::write(fd, "c\n", 2), 2);
  ::close(fd);
  EXPECT_EQ(pruebas::leer(informe), "a\nb\nc\n");
  EXPECT_FALSE(fs::exists(rutas::REGISTROS() / "k.log"));

  fs::path otro = tmp.ruta() / "otro.log";
  lanzar("k", {"decir", "d"}, otro, true);
  EXPECT_EQ(pruebas::leer(otro), "d\n");
  EXPECT_FALSE(fs::exists(rutas::REGISTROS() / "k.log"));
}

// A log that cannot be opened, or a program that cannot be started: the error
// reaches the caller and no record is written.
TEST_F(Tareas, FalloAlArrancarNoDejaFicha) {
  fs::create_directory(rutas::REGISTROS() / "k.log");
  EXPECT_THROW(tareas::lanzar("k", "prueba", {"decir", "x"}), std::system_error);
  EXPECT_FALSE(fs::exists(tareas::_ficha("k")));

  tareas::EJECUTABLE = datos.ruta() / "no-existe";
  EXPECT_THROW(tareas::lanzar("j", "prueba", {"decir", "x"}), std::system_error);
  EXPECT_FALSE(fs::exists(tareas::_ficha("j")));
}

// The task leads its own session, works in the data folder (given to it as an
// absolute path even when ours is relative), reads nothing from stdin and
// inherits none of our descriptors: neither a plain one nor a held lock.
TEST_F(Tareas, EntornoDeLaTarea) {
  pruebas::CarpetaTemporal tmp;
  fs::path antes = fs::current_path();
  fs::current_path(tmp.ruta());
  setenv("TRIVELA_DATOS", "relativa", 1);
  rutas::iniciar();
  int suelto = ::open("/dev/null", O_RDONLY);  // without O_CLOEXEC
  std::string salida;
  {
    tareas::candado c(tmp.ruta() / "banco.json");
    auto& p = lanzar("k", {"estado"}, {}, true);
    salida = pruebas::leer(rutas::REGISTROS() / "k.log");
    auto pid = std::to_string(p.pid());
    fs::path datos = fs::canonical(tmp.ruta()) / "relativa";
    EXPECT_EQ(salida, "pid=" + pid + "\nsid=" + pid + "\npgid=" + pid + "\ncwd=" + datos.string() +
                          "\ndatos=" + datos.string() + "\nfds=\nstdin=0\n");
  }
  ::close(suelto);
  fs::current_path(antes);
}

TEST_F(Tareas, PidVivoConvierteComoInt) {
  int yo = ::getpid();
  for (const Json& v : {Json(), Json(0), Json(-1), Json(-yo), Json("abc"), Json(""), Json(true), Json(false),
                        Json::array({yo}), Json(1e30)}) {
    SCOPED_TRACE(v.dump());
    EXPECT_FALSE(tareas::pid_vivo(v));
  }
  for (const Json& v : {Json(yo), Json(std::to_string(yo)), Json(" " + std::to_string(yo) + " "), Json(yo + 0.7)}) {
    SCOPED_TRACE(v.dump());
    EXPECT_TRUE(tareas::pid_vivo(v));
  }
}

// pid_vivo collects an ended child; its handle still learns the exit code.
TEST_F(Tareas, HijoTerminadoSeRecogeSinPerderSuCodigo) {
  auto& p = lanzar("k", {"salir", 7});
  EXPECT_TRUE(hasta([&] { return !tareas::pid_vivo(p.pid()); }));
  EXPECT_EQ(p.esperar(), 7);
  EXPECT_EQ(p.esperar(0.0), 7);
}

TEST_F(Tareas, EsperarConLimiteYMatar) {
  auto& p = lanzar("k", retenida());
  EXPECT_EQ(p.esperar(0.05), std::nullopt);
  p.matar();
  EXPECT_EQ(p.esperar(), -SIGKILL);
}

TEST_F(Tareas, FichasSinTareaViva) {
  struct Caso {
    std::string contenido;
    bool se_borra;
  };
  std::string ahora = comun::py_repr(comun::ahora());
  for (const Caso& c : std::vector<Caso>{
           {R"({"nombre": "prueba", "args": [], "inicio": )" + ahora + "}", true},
           {R"({"pid": 0, "inicio": )" + ahora + "}", true},
           {R"({"pid": -5, "inicio": )" + ahora + "}", true},
           {R"({"pid": "abc", "inicio": )" + ahora + "}", true},
           {R"({"pid": null})", true},
           {"no es json", false},
           {"[1, 2]", false},
           {"", false},
       }) {
    SCOPED_TRACE(c.contenido);
    pruebas::escribir(tareas::_ficha("k"), c.contenido);
    EXPECT_EQ(tareas::info("k"), std::nullopt);
    EXPECT_FALSE(tareas::parar("k"));
    EXPECT_EQ(fs::exists(tareas::_ficha("k")), !c.se_borra);
  }
}

// A record whose pid now belongs to a process that started at another time
// (the pid was given out again, or names some other process) is no task: it is
// not reported, not signalled, and its record goes.
TEST_F(Tareas, PidRecicladoOAjenoNoEstaVivo) {
  auto& p = lanzar("k", retenida());
  Json d = *tareas::info("k");
  for (int64_t desvio : {-1, 1}) {
    Json otra = d;
    otra["arranque"] = d["arranque"].get<int64_t>() + desvio;
    escribir_ficha("k", otra);
    EXPECT_FALSE(tareas::parar("k"));
    EXPECT_FALSE(fs::exists(tareas::_ficha("k")));
  }
  // A record written before records kept "arranque": its wall-clock start is compared.
  for (double desvio : {-100.0, 100.0}) {
    Json vieja = d;
    vieja.erase("arranque");
    vieja["inicio"] = d["inicio"].get<double>() + desvio;
    escribir_ficha("k", vieja);
    EXPECT_FALSE(tareas::viva("k"));
  }
  EXPECT_EQ(p.esperar(0.3), std::nullopt);  // no SIGTERM reached it

  escribir_ficha("ajena", {{"pid", 1}, {"nombre", "x"}, {"args", Json::array()}, {"inicio", comun::ahora()}});
  EXPECT_FALSE(tareas::viva("ajena"));
  escribir_ficha("ajena", {{"pid", 1}, {"nombre", "x"}, {"args", Json::array()}, {"inicio", comun::ahora()},
                           {"arranque", d["arranque"]}});
  EXPECT_FALSE(tareas::viva("ajena"));
}

// The wall clock steps (time sync, a resume from sleep) while tasks run: their
// records, whose wall-clock start now lies far from the rebuilt one, still name
// live tasks, which parar reaches.
TEST_F(Tareas, UnSaltoDelRelojNoMataLaTarea) {
  auto& p = lanzar("k", retenida());
  Json d = *tareas::info("k");
  for (double salto : {-30.0, 30.0, -86400.0}) {
    Json movida = d;
    movida["inicio"] = d["inicio"].get<double>() + salto;
    escribir_ficha("k", movida);
    EXPECT_TRUE(tareas::viva("k")) << salto;
  }
  EXPECT_TRUE(tareas::parar("k"));
  EXPECT_EQ(p.esperar(), -SIGTERM);
}

// The own process, recorded with registrar_propia, is alive; stopping it never
// signals our own process group (this test would die).
TEST_F(Tareas, RegistrarPropia) {
  tareas::registrar_propia("yo", "prueba", {1});
  auto d = tareas::info("yo");
  ASSERT_TRUE(d);
  EXPECT_EQ((*d)["pid"], ::getpid());
  EXPECT_EQ((*d)["args"], Json::array({"1"}));
  EXPECT_TRUE(tareas::parar("yo"));
  EXPECT_TRUE(tareas::viva("yo"));
}

TEST_F(Tareas, PararTerminaLaTareaYSusHijos) {
  EXPECT_FALSE(tareas::parar("k"));
  auto& p = lanzar("k", {"nieto", 60, "esperar", (datos.ruta() / "nunca").string()});
  ASSERT_TRUE(hasta([] { return log("k").find('\n') != std::string::npos; }));
  std::string linea = log("k");
  ASSERT_EQ(linea.rfind("nieto ", 0), 0u) << linea;
  int nieto = std::stoi(linea.substr(6));

  EXPECT_TRUE(tareas::parar("k"));
  EXPECT_EQ(p.esperar(), -SIGTERM);
  EXPECT_TRUE(hasta([&] { return terminado(nieto); }));
  EXPECT_TRUE(fs::exists(tareas::_ficha("k")));  // left to the next look
  EXPECT_FALSE(tareas::viva("k"));
  EXPECT_FALSE(fs::exists(tareas::_ficha("k")));
}

TEST_F(Tareas, PararTodasSoloMiraLasFichasJson) {
  auto& a = lanzar("a", retenida());
  auto& b = lanzar("b", retenida());
  auto& c = lanzar("c", retenida());
  fs::rename(tareas::_ficha("c"), rutas::TAREAS() / "c.json.bak");
  pruebas::escribir(rutas::TAREAS() / "notas.txt", "x");
  escribir_ficha("vieja", {{"pid", 0}});

  tareas::parar_todas();
  EXPECT_EQ(a.esperar(), -SIGTERM);
  EXPECT_EQ(b.esperar(), -SIGTERM);
  EXPECT_EQ(c.esperar(0.3), std::nullopt);
  EXPECT_FALSE(fs::exists(tareas::_ficha("vieja")));
  EXPECT_TRUE(fs::exists(rutas::TAREAS() / "notas.txt"));
  EXPECT_TRUE(fs::exists(rutas::TAREAS() / "c.json.bak"));
}

// A task's start removes the temporaries of dead writers in every folder of
// the data folder; those of a live writer, and files that only look alike, stay.
TEST_F(Tareas, UnaTareaBorraLosTemporalesDeEscritoresMuertos) {
  const std::string muerto = ".999999999.0.tmp", vivo = "." + std::to_string(::getpid()) + ".3.tmp";
  const std::vector<fs::path> se_van = {
      rutas::USUARIO() / ("ajustes.json" + muerto), rutas::MINUTOS() / ("forex_EURUSD_1m.csv" + muerto),
      rutas::FLUJOS() / ("demo.json" + muerto), rutas::BANCO() / ("resultados.json" + muerto),
      rutas::CARTERAS() / "sub" / ("c.json" + muerto)};
  const std::vector<fs::path> quedan = {rutas::MINUTOS() / ("forex_EURUSD_1m.csv" + vivo),
                                        rutas::FLUJOS() / "demo.tmp", rutas::FLUJOS() / "x.999999999.tmp"};
  for (const auto& p : se_van) pruebas::escribir(p, "medio");
  for (const auto& p : quedan) pruebas::escribir(p, "medio");
  lanzar("k", {"decir", "x"}, {}, true);
  for (const auto& p : se_van) EXPECT_FALSE(fs::exists(p)) << p;
  for (const auto& p : quedan) EXPECT_TRUE(fs::exists(p)) << p;
}

// A task bound to some processors (taskset, a container) counts those alone.
TEST_F(Tareas, ProcesadoresDeLaAfinidad) {
  cpu_set_t antes, uno;
  ASSERT_EQ(sched_getaffinity(0, sizeof antes, &antes), 0);
  EXPECT_EQ(tareas::procesadores_usables(), static_cast<unsigned>(CPU_COUNT(&antes)));
  CPU_ZERO(&uno);
  for (int c = 0; c < CPU_SETSIZE; ++c)
    if (CPU_ISSET(c, &antes)) {
      CPU_SET(c, &uno);
      break;
    }
  ASSERT_EQ(sched_setaffinity(0, sizeof uno, &uno), 0);
  EXPECT_EQ(tareas::procesadores_usables(), 1u);
  sched_setaffinity(0, sizeof antes, &antes);
}

TEST_F(Tareas, PrioridadBajaSumaDiezCadaVez) {
  lanzar("k", {"prioridad", 2}, {}, true);
  std::istringstream s(log("k"));
  std::string palabra;
  int n0 = 0, n1 = 0, n2 = 0;
  s >> palabra >> n0 >> n1 >> n2;
  ASSERT_EQ(palabra, "nice");
  EXPECT_EQ(n1, std::min(n0 + 10, 19));
  EXPECT_EQ(n2, std::min(n0 + 20, 19));
}
