// The bank's text built from the kept texts of its entries.
#include <gtest/gtest.h>

#include "generador/banco/texto_banco.hpp"

namespace generador {
namespace {

Json entrada(const Json& id, double nota) { return {{"id", id}, {"nota", nota}, {"curva", {{"2024-01-02", 1.5}}}}; }

// Each call gives the bytes dumps_utf8 gives for the same list, whatever the
// calls before it kept: entries come and go, ids stand twice or are not texts.
TEST(TextoBanco, LosMismosBytesQueElVolcadoEntero) {
  const Json a = entrada("G00001", 1.0), b = entrada("G00002", 2.0), b2 = entrada("G00002", 9.5);
  const std::vector<Json> pasos = {
      Json::array(),
      Json::array({a, b}),
      Json::array({b, a, entrada("G00003", 3.0)}),
      Json::array({a, b2, b}),  // the same id twice: neither kept text serves
      Json::array({b2}),        // what stood twice before is written again
      Json::array({entrada(7, 1.0), entrada(nullptr, 2.0), Json("suelta"), Json::object()}),
      Json::array({a}),
  };
  TextoBanco t;
  for (std::size_t i = 0; i < pasos.size(); ++i) EXPECT_EQ(t.de(pasos[i]), comun::dumps_utf8(pasos[i])) << i;
}

// An entry changed in place keeps its id: its old text serves until the
// caller says so.
TEST(TextoBanco, OlvidarTrasCambiarUnaEntrada) {
  Json banco = Json::array({entrada("G00001", 1.0)});
  TextoBanco t;
  t.de(banco);
  banco[0]["examen"] = {{"aprobado", true}};
  EXPECT_NE(t.de(banco), comun::dumps_utf8(banco));
  t.olvidar();
  EXPECT_EQ(t.de(banco), comun::dumps_utf8(banco));
}

}  // namespace
}  // namespace generador
