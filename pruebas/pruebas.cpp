#include "pruebas/pruebas.hpp"

#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "pruebas/esperar.hpp"
#include "rutas/rutas.hpp"

namespace pruebas {

CarpetaTemporal::CarpetaTemporal() {
  std::string plantilla = (fs::temp_directory_path() / "trivela-prueba-XXXXXX").string();
  if (!mkdtemp(plantilla.data())) throw std::runtime_error("mkdtemp failed");
  ruta_ = plantilla;
}

CarpetaTemporal::~CarpetaTemporal() {
  std::error_code ec;
  fs::permissions(ruta_, fs::perms::owner_all, fs::perm_options::add, ec);
  fs::remove_all(ruta_, ec);
}

DatosTemporales::DatosTemporales() {
  if (const char* v = getenv("TRIVELA_DATOS")) anterior_ = v;
  setenv("TRIVELA_DATOS", (carpeta_.ruta() / "datos").c_str(), 1);
  rutas::iniciar();
}

DatosTemporales::~DatosTemporales() {
  if (anterior_) setenv("TRIVELA_DATOS", anterior_->c_str(), 1);
  else unsetenv("TRIVELA_DATOS");
}

bool hasta(const std::function<bool()>& cond, double segundos) {
  auto fin = std::chrono::steady_clock::now() + std::chrono::duration<double>(segundos);
  while (!cond()) {
    if (std::chrono::steady_clock::now() > fin) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

fs::path exe_trivela() {
  const char* v = getenv("TRIVELA_EXE");
  if (!v || !*v) throw std::runtime_error("TRIVELA_EXE is not set (run the tests through ctest)");
  return v;
}

fs::path fuente(const fs::path& relativa) { return fs::path(TRIVELA_FUENTES) / relativa; }

void escribir(const fs::path& ruta, const std::string& contenido) {
  if (ruta.has_parent_path()) fs::create_directories(ruta.parent_path());
  std::ofstream f(ruta, std::ios::binary | std::ios::trunc);
  f << contenido;
  if (!f) throw std::runtime_error("cannot write " + ruta.string());
}

std::string leer(const fs::path& ruta) {
  std::ifstream f(ruta, std::ios::binary);
  std::ostringstream s;
  s << f.rdbuf();
  return s.str();
}

}  // namespace pruebas
