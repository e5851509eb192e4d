// The flow's files: names and paths, the definition over its defaults, the
// state and its log, and the strategies the flow knows of.
#include <optional>
#include <sstream>

#include "flujo/tests/ayuda.hpp"

namespace {

using namespace flujo_prueba;

using FlujoArchivos = ConDatos;

TEST_F(FlujoArchivos, PathsOfAFlowsFiles) {
  EXPECT_EQ(flujo::CARPETA(), rutas::FLUJOS());
  EXPECT_EQ(flujo::INFORMES(), rutas::ROBUSTEZ());
  EXPECT_EQ(flujo::ruta("x"), rutas::FLUJOS() / "x.json");
  EXPECT_EQ(flujo::ruta("x", "estado.json"), rutas::FLUJOS() / "x.estado.json");
  EXPECT_EQ(flujo::ruta("mi_flujo-2", "parar"), rutas::FLUJOS() / "mi_flujo-2.parar");
  EXPECT_EQ(comun::dumps(flujo::POR_DEFECTO()),
            "{\"nombre\": \"\", \"config\": {}, \"minutos\": 60, \"generaciones\": 0, \"rondas\": 1, "
            "\"finalistas\": 0, \"filtro\": {\"min_ops\": 30, \"min_anual\": 10.0, \"min_pf\": 1.3, "
            "\"max_caida\": -25.0, \"min_sqn\": null, \"min_estabilidad\": null, \"top\": 10}, "
            "\"exigir_estres\": true, \"robustez\": \"rapida\"}");
}

// Names that could leave the flows folder or that the interface never gives
// are refused before any file is touched.
TEST_F(FlujoArchivos, BadNamesAreRefusedBeforeAnyFileIsTouched) {
  for (const std::string& nombre : std::vector<std::string>{"../x", ".x", "A b", "", "a/b", "Mayus", std::string(41, 'a')}) {
    SCOPED_TRACE(nombre);
    Json e = Json::object();
    EXPECT_THROW(flujo::ruta(nombre), comun::ErrorPy);
    EXPECT_THROW(flujo::leer_flujo(nombre), comun::ErrorPy);
    EXPECT_THROW(flujo::estado(nombre), comun::ErrorPy);
    EXPECT_THROW(flujo::guardar_estado(nombre, e), comun::ErrorPy);
    EXPECT_THROW(flujo::apuntar(nombre, e, "x"), comun::ErrorPy);
    EXPECT_THROW(flujo::parado(nombre), comun::ErrorPy);
  }
  EXPECT_TRUE(flujo::nombre_valido(std::string(40, 'a')));
  for (const auto& a : fs::recursive_directory_iterator(datos.ruta()))
    EXPECT_FALSE(a.is_regular_file()) << a.path();
}

TEST_F(FlujoArchivos, TheDefinitionIsLaidOverTheDefaultsTwoLevelsDeep) {
  const Json& def = flujo::POR_DEFECTO();
  auto con = [&](std::initializer_list<std::pair<const char*, Json>> cambios, const Json& filtro = {}) {
    Json d = def;
    for (const auto& [k, v] : cambios) d[k] = v;
    for (auto it = filtro.begin(); filtro.is_object() && it != filtro.end(); ++it) d["filtro"][it.key()] = *it;
    return d;
  };
  struct Caso {
    const char* nombre;
    std::optional<std::string> archivo;  // nullopt: no file
    Json esperado;                       // null: no definition
  };
  const std::vector<Caso> casos = {
      {"solo minutos", R"({"minutos": 10})", con({{"minutos", 10}})},
      {"minutos real", R"({"minutos": 60.0})", con({{"minutos", 60.0}})},
      {"filtro parcial", R"({"filtro": {"top": 3}})", con({}, {{"top", 3}})},
      {"filtro nulo", R"({"filtro": null})", def},
      {"filtro falso", R"({"filtro": false})", def},
      {"config entera y claves nuevas", R"({"config": {"sim": "X"}, "otra": 1, "nombre": "demo"})",
       [&] {
         Json d = con({{"nombre", "demo"}, {"config", {{"sim", "X"}}}});
         d["otra"] = 1;
         return d;
       }()},
      {"JSON null", "null", nullptr},
      {"sin archivo", std::nullopt, nullptr},
      {"no es JSON", "{\"minutos\": ", nullptr},
      {"no es un mapa", "[1, 2]", nullptr},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.nombre);
    fs::remove(flujo::ruta("demo"));
    if (c.archivo) pruebas::escribir(flujo::ruta("demo"), *c.archivo);
    // The text shows key order and whole-vs-real kinds, which == does not.
    EXPECT_EQ(comun::dumps(flujo::leer_flujo("demo")), comun::dumps(c.esperado));
  }
  pruebas::escribir(flujo::ruta("demo"), R"({"filtro": [1]})");
  EXPECT_THROW(flujo::leer_flujo("demo"), comun::ErrorPy);
}

TEST_F(FlujoArchivos, StateReadsAsAnEmptyMapWhenMissingOrDamaged) {
  EXPECT_EQ(flujo::estado("demo"), Json::object());
  pruebas::escribir(flujo::ruta("demo", "estado.json"), "{\"ronda\": ");
  EXPECT_EQ(flujo::estado("demo"), Json::object());
  const Json e = {{"en_marcha", true}, {"ronda", 2}, {"paso", "empezando · ñ"}};
  flujo::guardar_estado("demo", e);
  EXPECT_EQ(flujo::estado("demo"), e);
  EXPECT_EQ(pruebas::leer(flujo::ruta("demo", "estado.json")),
            "{\"en_marcha\": true, \"ronda\": 2, \"paso\": \"empezando · ñ\"}");
  EXPECT_FALSE(flujo::parado("demo"));
  pruebas::escribir(flujo::ruta("demo", "parar"), "");
  EXPECT_TRUE(flujo::parado("demo"));
}

// The state keeps the last 300 log lines; the output gets every one.
TEST_F(FlujoArchivos, ThreeHundredAndOneLogLines) {
  const std::string hora = comun::hora_local("%d/%m %H:%M", reloj.ahora());
  Json e = {{"ronda", 1}};
  testing::internal::CaptureStdout();
  for (int i = 1; i <= 301; ++i) flujo::apuntar("demo", e, "línea " + std::to_string(i));
  const std::string salida = testing::internal::GetCapturedStdout();

  ASSERT_EQ(e["registro"].size(), flujo::REGISTRO_MAX);
  EXPECT_EQ(e["registro"].front(), hora + " · línea 2");
  EXPECT_EQ(e["registro"].back(), hora + " · línea 301");
  EXPECT_EQ(flujo::estado("demo"), e) << "every line saves the whole state";
  std::istringstream lineas(salida);
  std::string l;
  int n = 0;
  while (std::getline(lineas, l)) {
    ++n;
    EXPECT_EQ(l, hora + " línea " + std::to_string(n));
  }
  EXPECT_EQ(n, 301);
}

TEST_F(FlujoArchivos, KnownStrategiesTheBankWinsThenThePassedArchive) {
  const fs::path base = generador::BASE();
  pruebas::escribir(base / generador::ARCHIVO_SUSPENDIDAS,
                    "{\"id\": \"G00001\", \"de\": \"suspendidas\"}\n"
                    "{\"id\": \"G00002\", \"de\": \"suspendidas\"}\n"
                    "{\"id\": \"G00009\", \"de\": \n"  // damaged
                    "\n"
                    "{\"sin_id\": 1}\n"
                    "[\"G00008\"]\r\n"
                    "{\"id\": \"G00003\", \"de\": \"suspendidas\"}");  // no line end
  pruebas::escribir(base / generador::ARCHIVO_PROBADAS,
                    "{\"id\": \"G00002\", \"de\": \"probadas\"}\n{\"id\": \"G00003\", \"de\": \"probadas\"}\n");
  generador::escribir(generador::BANCO(), Json::array({Json{{"id", "G00003"}, {"de", "banco"}},
                                                       Json{{"id", "G00004"}, {"de", "banco"}}}));
  generador::escribir(generador::RESULTADOS(), Json{{"G00004", {{"examen", {{"aprobado", true}}}}}});

  const flujo::Conocidas m = flujo::todas();
  std::vector<std::string> vistas;
  for (const auto& [id, r] : m) vistas.push_back(id + " " + r["de"].get<std::string>());
  EXPECT_EQ(vistas, (std::vector<std::string>{"G00001 suspendidas", "G00002 probadas", "G00003 banco",
                                               "G00004 banco"}));
  EXPECT_EQ(m.at("G00004")["examen"], (Json{{"aprobado", true}})) << "bank entries come with their result blocks";

  EXPECT_EQ(flujo::resultados("G00004"), (Json{{"examen", {{"aprobado", true}}}}));
  EXPECT_EQ(flujo::resultados("G00001"), Json::object());
  fs::remove(generador::RESULTADOS());
  EXPECT_EQ(flujo::resultados("G00004"), Json::object());
}

// A bank that exists but cannot be read is an error, not an empty bank that
// would make every older strategy look new.
TEST_F(FlujoArchivos, AnUnreadableBankIsAnError) {
  EXPECT_TRUE(flujo::todas().empty());
  pruebas::escribir(generador::BANCO(), "[{\"id\": \"G00001\"");
  testing::internal::CaptureStdout();
  EXPECT_THROW(flujo::todas(), std::exception);
  testing::internal::GetCapturedStdout();
}

}  // namespace
