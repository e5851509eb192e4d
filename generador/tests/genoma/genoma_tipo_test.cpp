// The genome as a typed value: read once, written back with the same bytes.
#include <gtest/gtest.h>

#include "generador/genoma/configuracion.hpp"
#include "generador/genoma/genoma.hpp"
#include "generador/genoma/genoma_tipo.hpp"
#include "generador/genoma/mutacion.hpp"
#include "generador/genoma/validar.hpp"

using generador::Genoma;
using generador::Json;

namespace {

// Parses the text, reads it into a Genoma and writes that back out. Comparing the result with the
// input works because the inputs are already in the form dumps_utf8 writes, with a space after
// commas and colons; any other spacing would differ even for a genome kept intact.
std::string ida_y_vuelta(const std::string& texto) {
  return comun::dumps_utf8(Genoma::leer(comun::loads(texto)).json());
}

TEST(GenomaTipo, IdaYVueltaConLosMismosBytes) {
  const char* casos[] = {
      // drawn: integer and real numbers keep their kind
      R"({"fam": "rsi", "p": [14, 30], "filtros": [{"t": "tendencia", "n": 50, "sobre": false, "tf": "4h"}], )"
      R"("stop": 1.5, "barras": 48, "salida": "fija", "tp": 2, "be": 0, "sesion": false})",
      R"({"fam": "bb", "p": [20, 2.0], "filtros": [], "stop": 2.0, "barras": 24.0, "salida": "fija", "tp": 2.0, )"
      R"("be": 1.5, "sesion": true, "entrada": {"tipo": "stop", "k": 0.25, "vence": 3}})",
      // crossed: the exit keys in another order
      R"({"fam": "donchian", "p": [0], "filtros": [], "salida": "arrastre", "stop": 3, "tp": 0, "barras": 200, )"
      R"("be": 0, "sesion": false, "entrada": {"tipo": "limite", "k": 1.0, "vence": 5}})",
      // an older bank's genome, without "be" and "sesion"
      R"({"fam": "ema", "p": [9, 40], "filtros": [], "stop": 1, "barras": 12, "salida": "contraria", "tp": 0})",
      // a key laid over by a fixed part of the configuration, and an entry set to null there
      R"({"fam": "rsi", "p": [14, 30], "filtros": [], "stop": 1, "barras": 6, "salida": "fija", "tp": 1, "be": 0, )"
      R"("sesion": false, "nota_mia": "x", "entrada": null})",
  };
  // The comparison is on text, not on parsed JSON, so 24.0 turned into 24, a moved key or an added
  // "be" fails here.
  for (const char* t : casos) EXPECT_EQ(ida_y_vuelta(t), t);
}

TEST(GenomaTipo, CamposTipadosYValoresPorDefecto) {
  // "be", "sesion" and "entrada" are left out, and "p" holds an integer beside a real, so the
  // checks below cover the number kinds as well as the accessors that stand in for a missing key.
  const Genoma g = Genoma::leer(comun::loads(
      R"({"fam": "ema", "p": [9, 40.5], "filtros": [], "stop": 1, "barras": 12, "salida": "fija", "tp": 2.0})"));
  EXPECT_EQ(g.fam, "ema");
  ASSERT_EQ(g.p.size(), 2u);
  EXPECT_FALSE(g.p[0].real);
  EXPECT_TRUE(g.p[1].real);
  EXPECT_EQ(g.tp.v, 2.0);
  EXPECT_EQ(g.be_o_cero().json(), Json(0));
  EXPECT_FALSE(g.sesion_o_no());
  EXPECT_FALSE(g.entrada);

  // A genome made here writes the drawn order.
  Genoma h;
  // The empty filters, stop 1, 24 bars, fixed exit and target 0 in the expected text are not set
  // here: they are the defaults of Genoma, so changing a default changes that text. "entrada"
  // stays unset and is not written.
  h.fam = "rsi";
  h.p = {{14}, {30}};
  h.be = generador::Numero{0};
  h.sesion = true;
  EXPECT_EQ(comun::dumps(h.json()), R"({"fam": "rsi", "p": [14, 30], "filtros": [], "stop": 1, "barras": 24, )"
                                    R"("salida": "fija", "tp": 0, "be": 0, "sesion": true})");
}

TEST(GenomaTipo, Errores) {
  // The text {"p": []} lacks several keys, and the error names 'fam' because it is read before the
  // others. The last two cases keep booleans and numbers apart: true is no number for "stop", and
  // 0 is no false for "sesion".
  const std::pair<const char*, const char*> casos[] = {
      {"[]", "TypeError: list indices must be integers or slices, not str"},
      {R"({"p": []})", "KeyError: 'fam'"},
      {R"({"fam": "rsi", "p": [14], "filtros": [], "stop": 1, "barras": 6, "tp": 1})", "KeyError: 'salida'"},
      {R"({"fam": 3, "p": [], "filtros": [], "stop": 1, "barras": 6, "salida": "fija", "tp": 1})",
       "TypeError: the genome's 'fam' must be text, not int"},
      {R"({"fam": "rsi", "p": ["14"], "filtros": [], "stop": 1, "barras": 6, "salida": "fija", "tp": 1})",
       "TypeError: the genome's 'p' must be a number, not str"},
      {R"({"fam": "rsi", "p": [], "filtros": {}, "stop": 1, "barras": 6, "salida": "fija", "tp": 1})",
       "TypeError: the genome's 'filtros' must be a list, not dict"},
      {R"({"fam": "rsi", "p": [], "filtros": [], "stop": true, "barras": 6, "salida": "fija", "tp": 1})",
       "TypeError: the genome's 'stop' must be a number, not bool"},
      {R"({"fam": "rsi", "p": [], "filtros": [], "stop": 1, "barras": 6, "salida": "fija", "tp": 1, "sesion": 0})",
       "TypeError: the genome's 'sesion' must be true or false, not int"},
  };
  for (const auto& [x, texto] : casos) {
    try {
      Genoma::leer(comun::loads(x));
      // Reached when leer accepts the text; the failure is recorded and the loop goes on with the
      // next case.
      ADD_FAILURE() << x;
    } catch (const comun::ErrorPy& e) {
      EXPECT_EQ(comun::texto_error(e), texto) << x;
    }
  }
}

TEST(GenomaTipo, RevisarEsLaLecturaComprobadaDelEditor) {
  const Json cfg = {{"tf", "1h"}};
  // The stop is the text "2", and "be" and "sesion" are missing. Errores shows leer refusing a
  // text where a number belongs, while revisar accepts this one and must give the same bytes as
  // validar_gen.
  const Json x = comun::loads(R"({"fam": "rsi", "p": [14, 30], "filtros": [], "stop": "2", "barras": 40, )"
                              R"("salida": "fija", "tp": 1.5})");
  const generador::GenomaComprobado r = Genoma::revisar(x, cfg);
  ASSERT_TRUE(r.gen);
  EXPECT_EQ(comun::dumps(r.gen->json()), comun::dumps(*generador::validar_gen(x, cfg).gen));
  Json mala = x;
  // A stop of 50 is refused: no genome comes back, and the reason must be word for word the one
  // validar_gen gives.
  mala["stop"] = 50;
  const generador::GenomaComprobado no = Genoma::revisar(mala, cfg);
  EXPECT_FALSE(no.gen);
  EXPECT_EQ(no.texto, generador::validar_gen(mala, cfg).texto);
  EXPECT_FALSE(no.texto.empty());
}

// Every genome the search makes (drawn, mutated, crossed; every entry, exit
// and filter timeframe, with a fixed key laid over) reads back to its bytes.
TEST(GenomaTipo, LosGenomasDeLaBusquedaVuelvenConSusBytes) {
  Json intradia = generador::sobre_config_inicial(
      {{"tf", "1h"}, {"multi_tf", true}, {"max_filtros", 3}, {"entradas", {"mercado", "stop", "limite"}},
       {"salidas", {"fija", "arrastre", "contraria"}}, {"_vol", true}});
  Json fijada = intradia;
  // The fixed part carries a key of its own with the real 2.0, which must come back as 2.0 and not
  // as 2.
  fijada["fija"] = {{"salida", "arrastre"}, {"mi_clave", 2.0}};
  for (const Json& cfg : {intradia, fijada, generador::CONFIG_INICIAL()}) {
    comun::Azar g(11);
    std::vector<Json> vistos;
    for (int i = 0; i < 300; ++i) {
      Json x = generador::al_azar(cfg, g);
      if (!vistos.empty()) {
        vistos.push_back(generador::mutar(x, cfg, g));
        // The mutated genome has just been appended, so size() - 2 is the element before it, the
        // genome drawn in the previous round. In round 1 the list is [x0, mutated] and index 0
        // gives x0.
        vistos.push_back(generador::cruzar(x, vistos[vistos.size() - 2], g));
      }
      // Moved in last, because the mutation and the cross above still read x.
      vistos.push_back(std::move(x));
    }
    for (const Json& x : vistos) {
      const std::string bytes = comun::dumps_utf8(x);
      ASSERT_EQ(ida_y_vuelta(bytes), bytes);
    }
  }
}

}  // namespace
