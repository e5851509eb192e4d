// The server answers requests on several threads at once, so none of its code
// changes what the whole process shares: the installed hooks, the bank and
// export folders, the CPU limit, the engine's register and running state. The
// launcher and the task entries set those before any thread starts.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "pruebas/pruebas.hpp"

namespace {

namespace fs = std::filesystem;

TEST(EstadoDelProceso, NingunaPeticionLoCambia) {
  const std::vector<std::regex> prohibidas{
      std::regex(R"(\bgenerador::instalar\w*\s*\()"),
      std::regex(R"(\b(motor|descargar|flujo)::instalar_\w+\s*\()"),
      std::regex(R"(\binstalar_(escritor|freno\w*|relojes|dormir|reloj|operar|simular|extension)\s*\()"),
      std::regex(R"(\bapuntar_\w+\s*\()"),
      std::regex(R"(\bgenerador::limitar\s*\()"),
      std::regex(R"(\bmotor::REGISTRO\s*\(\s*[^)\s])"),
      std::regex(R"(\b(motor|rutas)::iniciar\s*\()"),
  };
  const fs::path raiz = pruebas::fuente("servidor");
  std::vector<std::string> halladas;
  int leidos = 0;
  for (const auto& e : fs::recursive_directory_iterator(raiz)) {
    const fs::path& p = e.path();
    if (!e.is_regular_file() || (p.extension() != ".cpp" && p.extension() != ".hpp")) continue;
    if (fs::relative(p, raiz).begin()->string() == "tests") continue;
    ++leidos;
    std::ifstream f(p);
    std::string linea;
    for (int n = 1; std::getline(f, linea); ++n) {
      const std::string codigo = linea.substr(0, linea.find("//"));
      for (const std::regex& r : prohibidas)
        if (std::regex_search(codigo, r)) {
          halladas.push_back(fs::relative(p, raiz).string() + ":" + std::to_string(n));
          break;
        }
    }
  }
  EXPECT_GT(leidos, 20);  // the source tree was found
  EXPECT_EQ(halladas, std::vector<std::string>{});
}

}  // namespace
