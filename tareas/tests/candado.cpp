#include <stdexcept>

#include "tareas/tests/ayuda.hpp"

namespace {

std::string lineas(const fs::path& ruta) { return pruebas::leer(ruta); }

}  // namespace

// The lock also excludes a second user in the same process; a block that
// throws gives it back and its error reaches the caller; the lock file stays,
// empty, and the protected file is not made.
TEST_F(Tareas, CandadoSeSueltaAlSalirPorError) {
  fs::path banco = datos.ruta() / "resultados.json";
  try {
    tareas::candado c(banco);
    EXPECT_FALSE(libre(banco));
    throw std::runtime_error("dentro");
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "dentro");
  }
  EXPECT_TRUE(libre(banco));
  EXPECT_FALSE(fs::exists(banco));
  ASSERT_TRUE(fs::exists(datos.ruta() / "resultados.json.lock"));
  EXPECT_EQ(fs::file_size(datos.ruta() / "resultados.json.lock"), 0u);
  { tareas::candado otra_vez(banco); }
}

TEST_F(Tareas, CandadoEnCarpetaQueNoExiste) {
  EXPECT_THROW(tareas::candado(datos.ruta() / "no" / "x.json"), std::system_error);
}

TEST_F(Tareas, DosProcesosSeTurnan) {
  fs::path banco = datos.ruta() / "banco.json";
  auto& a = lanzar("a", {"candado", banco.string(), 0.4, "A"});
  auto& b = lanzar("b", {"candado", banco.string(), 0.4, "B"});
  EXPECT_EQ(a.esperar(), 0);
  EXPECT_EQ(b.esperar(), 0);
  std::string t = lineas(banco);
  EXPECT_TRUE(t == "entra A\nsale A\nentra B\nsale B\n" || t == "entra B\nsale B\nentra A\nsale A\n") << t;
  EXPECT_EQ(pruebas::leer(datos.ruta() / "banco.json.lock"), "");
}

// A holder that is killed frees the lock; meanwhile a lock on another path is
// not held up by it.
TEST_F(Tareas, TitularMuertoYOtraRuta) {
  fs::path uno = datos.ruta() / "uno.json", dos = datos.ruta() / "dos.json";
  auto& p = lanzar("k", {"candado", uno.string(), 60, "A"});
  ASSERT_TRUE(hasta([&] { return lineas(uno) == "entra A\n"; }));
  EXPECT_FALSE(libre(uno));
  { tareas::candado c(dos); }
  p.matar();
  p.esperar();
  EXPECT_TRUE(libre(uno));
  { tareas::candado c(uno); }
  EXPECT_EQ(lineas(uno), "entra A\n");
}
