// Test support shared by every module's tests.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace pruebas {

namespace fs = std::filesystem;

// A fresh temporary folder, removed with everything in it at the end of scope.
class CarpetaTemporal {
 public:
  CarpetaTemporal();
  ~CarpetaTemporal();
  CarpetaTemporal(const CarpetaTemporal&) = delete;
  CarpetaTemporal& operator=(const CarpetaTemporal&) = delete;
  const fs::path& ruta() const { return ruta_; }

 private:
  fs::path ruta_;
};

// A fresh data folder: TRIVELA_DATOS points at it and the paths are computed
// again; the earlier value of TRIVELA_DATOS comes back at the end of scope.
class DatosTemporales {
 public:
  DatosTemporales();
  ~DatosTemporales();
  const fs::path& ruta() const { return carpeta_.ruta(); }

 private:
  CarpetaTemporal carpeta_;
  std::optional<std::string> anterior_;
};

// The test-only launcher trivela_pruebas built with the tests: the real task
// entries plus the fake ones (TRIVELA_EXE, set by CTest).
fs::path exe_trivela();

// A file of the source tree by its path from the top ("generador/tests/examen/dorado/x.txt"):
// golden files stay found wherever the build and the test run.
fs::path fuente(const fs::path& relativa);

// Writes a whole file (parents created).
void escribir(const fs::path& ruta, const std::string& contenido);
// Reads a whole file ("" when missing).
std::string leer(const fs::path& ruta);

}  // namespace pruebas
