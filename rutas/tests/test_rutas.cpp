// The data-folder rule, the folders made at start and the settings file.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <map>

#include "pruebas/pruebas.hpp"
#include "rutas/rutas.hpp"

namespace fs = std::filesystem;
using rutas::Json;
using rutas::Sistema;

namespace {
rutas::LeerEntorno entorno(std::map<std::string, std::string> vars) {
  return [vars](const std::string& n) -> std::optional<std::string> {
    auto it = vars.find(n);
    if (it == vars.end()) return std::nullopt;
    return it->second;
  };
}
}  // namespace

TEST(BaseUsuario, RuleByEnvironmentAndSystem) {
  struct Caso {
    Sistema sistema;
    std::map<std::string, std::string> vars;
    fs::path esperado;
  };
  const fs::path casa = "/home/ana";
  const std::vector<Caso> casos = {
      {Sistema::Linux, {{"TRIVELA_DATOS", "/datos/t"}}, "/datos/t"},
      {Sistema::Linux, {{"TRIVELA_DATOS", ""}}, "/home/ana/.trivela"},
      {Sistema::Linux, {{"TRIVELA_DATOS", "~x"}}, "~x"},  // literal, no expansion
      {Sistema::Linux, {{"TRIVELA_DATOS", "rel/d"}}, "rel/d"},
      {Sistema::Linux, {}, "/home/ana/.trivela"},
      {Sistema::MacOS, {}, "/home/ana/Library/Application Support/Trivela"},
      {Sistema::Windows, {{"APPDATA", "/c/AppData/Roaming"}}, "/c/AppData/Roaming/Trivela"},
      {Sistema::Windows, {{"APPDATA", ""}}, "/home/ana/Trivela"},
      {Sistema::Windows, {}, "/home/ana/Trivela"},
      {Sistema::Windows, {{"TRIVELA_DATOS", "D:/t"}, {"APPDATA", "/x"}}, "D:/t"},
  };
  for (const auto& c : casos) EXPECT_EQ(rutas::_base_usuario(c.sistema, entorno(c.vars), casa), c.esperado);
}

TEST(Carpetas, CreatedAtStartPrivateAndIdempotent) {
  pruebas::DatosTemporales datos;
  const fs::path u = rutas::USUARIO();
  EXPECT_EQ(u, datos.ruta() / "datos");
  for (const char* c : {"mercados", "minutos", "banco", "robustez", "flujos", "carteras", "tareas", "registros"})
    EXPECT_TRUE(fs::is_directory(u / c)) << c;
  EXPECT_FALSE(fs::exists(u / "exportadas"));
  EXPECT_FALSE(fs::exists(rutas::AJUSTES()));
  EXPECT_EQ(rutas::MERCADOS(), u / "mercados");
  EXPECT_EQ(rutas::AJUSTES(), u / "ajustes.json");
  struct stat st {};
  ASSERT_EQ(::stat(u.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  EXPECT_NO_THROW(rutas::iniciar());  // everything already there
}

TEST(Carpetas, AnExistingOpenDataFolderOfOursIsClosedAtStart) {
  pruebas::DatosTemporales datos;
  const fs::path u = rutas::USUARIO();
  fs::permissions(u, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                         fs::perms::others_read | fs::perms::others_exec);
  rutas::iniciar();
  struct stat st {};
  ASSERT_EQ(::stat(u.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST(Carpetas, SubFoldersFollowTheUmask) {
  pruebas::DatosTemporales datos;
  fs::remove_all(rutas::BANCO());
  const mode_t antes = ::umask(077);
  rutas::iniciar();
  ::umask(antes);
  struct stat st {};
  ASSERT_EQ(::stat(rutas::BANCO().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST(Carpetas, AFileWhereAFolderShouldBeFailsTheStart) {
  pruebas::DatosTemporales datos;
  fs::remove_all(rutas::BANCO());
  pruebas::escribir(rutas::BANCO(), "no soy carpeta");
  EXPECT_THROW(rutas::iniciar(), fs::filesystem_error);
}

TEST(Ajustes, DefaultsAndMergeWithTheFile) {
  pruebas::DatosTemporales datos;
  const std::string defecto = R"({"capital": 10000.0, "cpu_generador": 1.0, "cpu_examinador": 0.6, "mejoras_examen": false})";
  EXPECT_EQ(comun::dumps(rutas::ajustes()), defecto);
  for (const char* malo : {"{no json", "[1, 2]", "null", ""}) {
    pruebas::escribir(rutas::AJUSTES(), malo);
    EXPECT_EQ(comun::dumps(rutas::ajustes()), defecto) << malo;
  }
  pruebas::escribir(rutas::AJUSTES(), R"({"extra": [1], "capital": 5000})");
  EXPECT_EQ(comun::dumps(rutas::ajustes()),
            R"({"capital": 5000, "cpu_generador": 1.0, "cpu_examinador": 0.6, "mejoras_examen": false, "extra": [1]})");
}

TEST(Ajustes, SaveWritesPythonIndentedBytes) {
  pruebas::DatosTemporales datos;
  Json r = rutas::guardar_ajustes(Json::object());
  EXPECT_EQ(pruebas::leer(rutas::AJUSTES()),
            "{\n \"capital\": 10000.0,\n \"cpu_generador\": 1.0,\n \"cpu_examinador\": 0.6,\n \"mejoras_examen\": false\n}");
  EXPECT_EQ(r.size(), 4u);

  pruebas::escribir(rutas::AJUSTES(), R"({"capital": 1.0, "otra": {"a": "é"}})");
  Json d = comun::loads(R"({"capital": 2500, "desconocida": 1, "cpu_generador": "ñandú"})");
  r = rutas::guardar_ajustes(d);
  EXPECT_EQ(pruebas::leer(rutas::AJUSTES()),
            "{\n \"capital\": 2500,\n \"cpu_generador\": \"ñandú\",\n \"cpu_examinador\": 0.6,\n"
            " \"mejoras_examen\": false,\n \"otra\": {\n  \"a\": \"é\"\n }\n}");
  EXPECT_FALSE(r.contains("desconocida"));
  EXPECT_TRUE(r["capital"].is_number_integer());
  EXPECT_EQ(r.size(), 5u);
}

TEST(Ajustes, AFailedSaveLeavesTheFileUnchanged) {
  pruebas::DatosTemporales datos;
  rutas::guardar_ajustes(comun::loads(R"({"capital": 7})"));
  const std::string antes = pruebas::leer(rutas::AJUSTES());
  Json malo = Json::object();
  malo["capital"] = std::string("\xff\xfe");  // cannot be written as JSON text
  EXPECT_THROW(rutas::guardar_ajustes(malo), comun::ErrorPy);
  EXPECT_THROW(rutas::guardar_ajustes(Json::array()), comun::ErrorPy);
  EXPECT_EQ(pruebas::leer(rutas::AJUSTES()), antes);
  size_t archivos = 0;
  for (const auto& e : fs::directory_iterator(rutas::USUARIO())) archivos += e.is_regular_file();
  EXPECT_EQ(archivos, 1u);
}

TEST(Recursos, SiblingFoldersAreLookedForWhereWebIs) {
  // The source tree the program was built from is one of the places.
  const auto fuente = rutas::carpeta_recursos("llevar_metatrader");
  EXPECT_TRUE(std::filesystem::is_directory(fuente)) << fuente;
  EXPECT_EQ(fuente.filename(), "llevar_metatrader");
  // When none exists, the folder beside the executable.
  const auto ninguna = rutas::carpeta_recursos("no_hay_tal_carpeta");
  EXPECT_FALSE(std::filesystem::exists(ninguna));
  EXPECT_EQ(ninguna.parent_path(), std::filesystem::read_symlink("/proc/self/exe").parent_path());
}
