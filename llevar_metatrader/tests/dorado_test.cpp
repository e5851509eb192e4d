// The signal and filter texts against golden files written by hand, section by
// section: "=== senal FAM P" or "=== filtro J Z" (P and Z as JSON), then the
// expected text; a filter on a higher timeframe has its function after a line
// "--- funcion".
#include <gtest/gtest.h>

#include <set>

#include "generador/generador.hpp"
#include "llevar_metatrader/llevar_metatrader.hpp"
#include "pruebas/pruebas.hpp"

namespace {

using comun::Json;
namespace lm = llevar_metatrader;

struct Seccion {
  std::string cabecera;
  std::string texto;
  std::optional<std::string> funcion;
};

std::vector<Seccion> secciones(const std::string& archivo) {
  const std::string todo = pruebas::leer(std::filesystem::path(DORADO) / archivo);
  EXPECT_FALSE(todo.empty()) << archivo;
  std::vector<Seccion> out;
  std::string* destino = nullptr;
  size_t pos = 0;
  while (pos < todo.size()) {
    size_t fin = todo.find('\n', pos);
    if (fin == std::string::npos) fin = todo.size();
    const std::string linea = todo.substr(pos, fin - pos);
    pos = fin + 1;
    if (linea.rfind("=== ", 0) == 0) {
      out.push_back({linea.substr(4), "", std::nullopt});
      destino = &out.back().texto;
    } else if (linea == "--- funcion" && !out.empty()) {
      out.back().funcion = "";
      destino = &*out.back().funcion;
    } else if (destino) {
      if (!destino->empty()) *destino += '\n';
      *destino += linea;
    }
  }
  return out;
}

// "palabra resto" -> {palabra, resto}
std::pair<std::string, std::string> cortar(const std::string& s) {
  const size_t k = s.find(' ');
  return {s.substr(0, k), k == std::string::npos ? "" : s.substr(k + 1)};
}

TEST(MetatraderDorado, SenalDeCadaFamilia) {
  std::set<std::string> vistas;
  for (const auto& s : secciones("senales.txt")) {
    auto [tipo, resto] = cortar(s.cabecera);
    ASSERT_EQ(tipo, "senal");
    auto [fam, p] = cortar(resto);
    SCOPED_TRACE(s.cabecera);
    const auto texto = lm::senal(fam, comun::loads(p));
    ASSERT_TRUE(texto.has_value());
    EXPECT_EQ(*texto, s.texto);
    vistas.insert(fam);
  }
  EXPECT_EQ(vistas, std::set<std::string>(lm::SOPORTADAS().begin(), lm::SOPORTADAS().end()));
}

TEST(MetatraderDorado, FiltroPropioYSuperior) {
  std::set<std::string> propios, superiores;
  for (const auto& s : secciones("filtros.txt")) {
    auto [tipo, resto] = cortar(s.cabecera);
    ASSERT_EQ(tipo, "filtro");
    auto [j, z] = cortar(resto);
    SCOPED_TRACE(s.cabecera);
    const Json filtro = comun::loads(z);
    const auto c = lm::filtro_completo(filtro, std::stoi(j));
    ASSERT_TRUE(c.sentencia.has_value());
    EXPECT_EQ(*c.sentencia, s.texto);
    EXPECT_EQ(c.funcion, s.funcion);
    (filtro.contains("tf") ? superiores : propios).insert(filtro["t"].get<std::string>());
  }
  std::set<std::string> todos;
  for (const auto& fi : generador::FILTROS) todos.insert(std::string(fi.clave));
  EXPECT_EQ(propios, todos);
  EXPECT_EQ(superiores, todos);
}

// Every name the generated texts call is defined by the template and library,
// or is a filter function defined in the generated text itself.
TEST(MetatraderDorado, LlamadasSoloABiblioteca) {
  auto revisar = [](const std::string& texto) {
    for (size_t k = 0; k < texto.size(); ++k) {
      if (texto[k] != '(' || k == 0) continue;
      size_t a = k;
      while (a > 0 && (std::isalnum(static_cast<unsigned char>(texto[a - 1])) || texto[a - 1] == '_')) --a;
      const std::string nombre = texto.substr(a, k - a);
      if (nombre.empty() || nombre == "if" || nombre == "for") continue;
      if (nombre.rfind("FiltroSup", 0) == 0) continue;
      EXPECT_TRUE(lm::en_biblioteca(nombre)) << nombre << " en:\n" << texto;
    }
  };
  for (const auto& s : secciones("senales.txt")) revisar(s.texto);
  for (const auto& s : secciones("filtros.txt")) {
    revisar(s.texto);
    if (s.funcion) revisar(*s.funcion);
  }
  for (const auto& n : lm::NOMBRES_BIBLIOTECA) EXPECT_FALSE(n.nombre.empty());
}

}  // namespace
