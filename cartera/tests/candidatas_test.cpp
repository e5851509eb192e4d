// The strategies offered for a portfolio, from bank, archive and results files
// written by the test.
#include <gtest/gtest.h>

#include "cartera/cartera.hpp"
#include "generador/generador.hpp"
#include "pruebas/pruebas.hpp"
#include "rutas/rutas.hpp"

namespace {

using cartera::Json;

const Json APROBADO = {{"aprobado", true}};

Json entrada(const std::string& id, const std::string& mercado, Json extra = Json::object()) {
  Json e = {{"id", id}, {"mercado", mercado}, {"tf", "1h"}, {"lado", 1}};
  e.update(extra);
  return e;
}

struct Candidatas : ::testing::Test {
  pruebas::DatosTemporales datos;

  void archivo(const std::vector<std::string>& lineas) {
    std::string t;
    for (const auto& l : lineas) t += l + "\n";
    pruebas::escribir(generador::BASE() / generador::ARCHIVO_PROBADAS, t);
  }
  std::vector<Json> lista() {
    std::vector<Json> r;
    for (const auto& c : cartera::candidatas()) r.push_back(c.json());
    return r;
  }
};

TEST_F(Candidatas, BancoArchivoYResultados) {
  std::string regla;
  for (int i = 0; i < 200; ++i) regla += i < 150 ? "a" : "é";
  Json archivada_y_en_banco = entrada("G00007", "VIEJO", {{"examen", APROBADO}});
  archivo({
      comun::dumps_utf8(entrada("G00009", "EURUSD", {{"reglas", {{"entrada", regla}}}, {"pro", {{"veredicto", "x"}}}})),
      "{\"id\": \"G00003\", roto",
      "[1, 2]",
      "{\"sin\": \"id\"}",
      comun::dumps_utf8(entrada("G00004", "GBPUSD")),
      comun::dumps_utf8(archivada_y_en_banco),
      comun::dumps_utf8(entrada("G00005", "USDJPY", {{"examen", Json::object()}, {"ciegas", {{"anual", 12.5}}}})),
      "{\"id\": \"G00006\", \"mercado\"",
  });
  generador::escribir(generador::BANCO(),
                      Json::array({entrada("G00008", "ORO"), entrada("G00007", "NUEVO", {{"examen", APROBADO},
                                                                                       {"reglas", nullptr}}),
                                   entrada("G00002", "SP500", {{"examen", {{"aprobado", false}}}})}));
  generador::escribir(generador::RESULTADOS(),
                      {{"G00009", {{"examen", APROBADO}, {"pro", {{"veredicto", "ROBUSTA"}}}}},
                       {"G00004", {{"examen", {{"aprobado", false}}}}},
                       {"G00005", {{"examen", APROBADO}, {"pro", {{"fecha", "hoy"}}}}},
                       {"G00008", {{"estres", {{"veredicto", "Pasar a demo"}}}}}});

  const auto l = lista();
  ASSERT_EQ(l.size(), 3u);
  EXPECT_EQ(l[0]["id"], "G00005") << "in order of id";
  EXPECT_EQ(l[1]["id"], "G00007");
  EXPECT_EQ(l[2]["id"], "G00009");

  std::vector<std::string> claves;
  for (const auto& [k, v] : l[2].items()) claves.push_back(k);
  EXPECT_EQ(claves, (std::vector<std::string>{"id", "mercado", "tf", "lado", "regla", "bot", "pro", "ciegas"}));
  EXPECT_EQ(l[2]["mercado"], "EURUSD");
  EXPECT_EQ(l[2]["lado"], 1);
  EXPECT_EQ(l[2]["bot"], false);
  EXPECT_EQ(l[2]["pro"], "ROBUSTA") << "the verdict comes from the results file, not the line";
  EXPECT_EQ(l[2]["regla"], comun::cortar(regla, 160));
  EXPECT_EQ(l[2]["regla"].get<std::string>().size(), 150u + 2 * 10) << "160 characters, not bytes";
  EXPECT_TRUE(l[2]["ciegas"].is_null());

  EXPECT_EQ(l[1]["mercado"], "NUEVO") << "the bank entry replaces the archive line";
  EXPECT_EQ(l[1]["regla"], "");
  EXPECT_TRUE(l[1]["pro"].is_null());

  EXPECT_EQ(l[0]["ciegas"], (Json{{"anual", 12.5}})) << "an empty exam block falls back to the results";
  EXPECT_TRUE(l[0]["pro"].is_null()) << "a block without a verdict";
}

TEST_F(Candidatas, SinArchivosYEntradasQueNoSirven) {
  EXPECT_TRUE(lista().empty());

  generador::escribir(generador::BANCO(), Json::array({{{"id", "G00001"}, {"examen", APROBADO}, {"tf", "1h"}}}));
  try {
    cartera::candidatas();
    FAIL() << "an approved entry without its market";
  } catch (const comun::ErrorPy& e) {
    EXPECT_EQ(comun::texto_error(e), "KeyError: 'mercado'");
  }
  generador::escribir(generador::BANCO(), Json::array({{{"mercado", "X"}}}));
  EXPECT_THROW(cartera::candidatas(), comun::ErrorPy) << "a bank entry without id";
}

}  // namespace
