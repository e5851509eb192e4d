// The built-in templates, the templates in force, the search by id and the
// rule signature.
#include <gtest/gtest.h>

#include <set>

#include "fondeo/fondeo.hpp"
#include "pruebas/pruebas.hpp"

namespace {

using comun::Json;
using fondeo::PLANTILLAS;
namespace fs = std::filesystem;

std::vector<std::string> ids_de(const Json& lista) {
  std::vector<std::string> ids;
  for (const Json& r : lista) ids.push_back(r.at("id").get<std::string>());
  return ids;
}

const Json& plantilla(std::string_view id) {
  for (const Json& r : PLANTILLAS())
    if (r.at("id") == id) return r;
  throw std::runtime_error("no such template");
}

TEST(Plantillas, IdsNombresYOrdenDeCampos) {
  const std::vector<std::string> esperados{
      "ftmo2_10k",     "ftmo2_25k",      "ftmo2_50k",      "ftmo2_100k",     "ftmo2_200k",   "ftmo1_10k",
      "ftmo1_25k",     "ftmo1_50k",      "ftmo1_100k",     "ftmo1_200k",     "fn2_6k",       "fn2_15k",
      "fn2_25k",       "fn2_50k",        "fn2_100k",       "fn2_200k",       "fn1_6k",       "fn1_15k",
      "fn1_25k",       "fn1_50k",        "fn1_100k",       "fn1_200k",       "t5hs_2_5k",    "t5hs_5k",
      "t5hs_10k",      "t5hs_25k",       "t5hs_50k",       "t5hs_100k",      "topstep_50k",  "topstep_100k",
      "topstep_150k",  "apex_25k",       "apex_50k",       "apex_100k",      "apex_150k",    "lucidflex_25k",
      "lucidflex_50k", "lucidflex_100k", "lucidflex_150k", "lucidpro_25k",   "lucidpro_50k", "lucidpro_100k",
      "lucidpro_150k"};
  EXPECT_EQ(ids_de(PLANTILLAS()), esperados);

  const std::vector<std::string> claves{"id",    "empresa", "programa", "cuenta",         "nombre",
                                        "capital", "precio", "moneda", "fases",          "perdida_diaria",
                                        "perdida_max", "arrastre", "bloqueo", "consistencia", "dias_min"};
  for (const Json& r : PLANTILLAS()) {
    std::vector<std::string> k;
    for (auto it = r.begin(); it != r.end(); ++it) k.push_back(it.key());
    EXPECT_EQ(k, claves) << r["id"];
    EXPECT_EQ(r["nombre"], r["empresa"].get<std::string>() + " \u00b7 " + r["programa"].get<std::string>() +
                               " \u00b7 " + r["cuenta"].get<std::string>());
    EXPECT_TRUE(r["capital"].is_number_integer()) << r["id"];
  }
  EXPECT_EQ(plantilla("ftmo2_100k")["nombre"], "FTMO \u00b7 2 fases \u00b7 100K");
}

// Whole records as Python's json.dumps(r, ensure_ascii=False) writes them:
// kinds (10000 against 6.0), converted money changes and key order.
TEST(Plantillas, RegistrosConSusTipos) {
  const std::vector<std::pair<const char*, const char*>> casos{
      {"apex_150k",
       R"({"id": "apex_150k", "empresa": "Apex", "programa": "Evaluación", "cuenta": "150K", "nombre": "Apex · Evaluación · 150K", "capital": 150000, "precio": 599, "moneda": "USD", "fases": [6.0], "perdida_diaria": null, "perdida_max": 2.6667, "arrastre": "cierre", "bloqueo": 0.0667, "consistencia": null, "dias_min": 0})"},
      {"topstep_50k",
       R"({"id": "topstep_50k", "empresa": "Topstep", "programa": "Trading Combine", "cuenta": "50K", "nombre": "Topstep · Trading Combine · 50K", "capital": 50000, "precio": 49, "moneda": "USD", "fases": [6.0], "perdida_diaria": null, "perdida_max": 4.0, "arrastre": "cierre", "bloqueo": 0.0, "consistencia": 50, "dias_min": 0})"},
      {"fn2_6k",
       R"({"id": "fn2_6k", "empresa": "FundedNext", "programa": "Stellar 2 fases", "cuenta": "6K", "nombre": "FundedNext · Stellar 2 fases · 6K", "capital": 6000, "precio": 59.99, "moneda": "USD", "fases": [8, 5], "perdida_diaria": 5, "perdida_max": 10, "arrastre": "no", "bloqueo": null, "consistencia": null, "dias_min": 5})"},
      {"t5hs_2_5k",
       R"({"id": "t5hs_2_5k", "empresa": "The5ers", "programa": "High Stakes", "cuenta": "2.5K", "nombre": "The5ers · High Stakes · 2.5K", "capital": 2500, "precio": 19, "moneda": "USD", "fases": [8, 5], "perdida_diaria": 5, "perdida_max": 10, "arrastre": "no", "bloqueo": null, "consistencia": null, "dias_min": 3})"},
      {"lucidflex_25k",
       R"({"id": "lucidflex_25k", "empresa": "Lucid", "programa": "LucidFlex", "cuenta": "25K", "nombre": "Lucid · LucidFlex · 25K", "capital": 25000, "precio": 65, "moneda": "USD", "fases": [5.0], "perdida_diaria": null, "perdida_max": 4.0, "arrastre": "cierre", "bloqueo": 0.4, "consistencia": 40, "dias_min": 0})"},
      {"ftmo1_200k",
       R"({"id": "ftmo1_200k", "empresa": "FTMO", "programa": "1 fase", "cuenta": "200K", "nombre": "FTMO · 1 fase · 200K", "capital": 200000, "precio": 999, "moneda": "EUR", "fases": [10], "perdida_diaria": 3, "perdida_max": 10, "arrastre": "cierre", "bloqueo": 0, "consistencia": 50, "dias_min": 0})"},
  };
  for (const auto& [id, texto] : casos) EXPECT_EQ(comun::dumps_utf8(plantilla(id)), texto) << id;
}

TEST(Firma, DiecisieteFirmasEntreLas43) {
  std::vector<fondeo::Firma> distintas;
  for (const Json& r : PLANTILLAS()) {
    fondeo::Firma f = fondeo::firma(r);
    if (std::find(distintas.begin(), distintas.end(), f) == distintas.end()) distintas.push_back(f);
  }
  EXPECT_EQ(distintas.size(), 17u);

  struct Par {
    const char *a, *b;
    bool iguales;
  };
  const std::vector<Par> pares{
      {"ftmo2_10k", "ftmo2_200k", true},       {"topstep_100k", "topstep_150k", true},
      {"apex_50k", "lucidpro_50k", true},      {"apex_100k", "lucidpro_100k", true},
      {"apex_50k", "apex_100k", false},        {"lucidflex_50k", "lucidpro_50k", false},
      {"fn2_6k", "t5hs_5k", false},            {"topstep_50k", "topstep_100k", false},
  };
  for (const Par& p : pares)
    EXPECT_EQ(fondeo::firma(plantilla(p.a)) == fondeo::firma(plantilla(p.b)), p.iguales) << p.a << " " << p.b;

  // Only the consistency rule tells LucidFlex from LucidPro; only dias_min fn2 from t5hs.
  fondeo::Firma flex = fondeo::firma(plantilla("lucidflex_50k"));
  flex.consistencia.reset();
  EXPECT_EQ(flex, fondeo::firma(plantilla("lucidpro_50k")));
  fondeo::Firma fn2 = fondeo::firma(plantilla("fn2_6k"));
  fn2.dias_min = 3;
  EXPECT_EQ(fn2, fondeo::firma(plantilla("t5hs_5k")));
}

TEST(Firma, NumerosPorValorYCamposAusentes) {
  const Json entera = Json::parse(R"({"fases": [10, 5], "perdida_max": 10, "perdida_diaria": 5, "dias_min": 4})");
  const Json real = Json::parse(
      R"({"fases": [10.0, 5.0], "perdida_max": 10.0, "perdida_diaria": 5.0, "dias_min": 4.0, "arrastre": null,
          "bloqueo": null, "consistencia": null, "capital": 1, "precio": 2})");
  EXPECT_EQ(fondeo::firma(entera), fondeo::firma(real));
  const fondeo::Firma f = fondeo::firma(Json::parse(R"({"fases": [], "perdida_max": 3, "bloqueo": 0})"));
  EXPECT_FALSE(f.perdida_diaria);
  EXPECT_FALSE(f.arrastre);
  EXPECT_EQ(f.bloqueo, 0.0);  // zero is a value, not null
  EXPECT_EQ(f.dias_min, 0.0);

  // A hand-edited template never reaches undefined behaviour: the error names the field.
  const std::vector<std::pair<const char*, const char*>> malas{
      {R"({"perdida_max": 10})", "KeyError: 'fases'"},
      {R"({"fases": [10]})", "KeyError: 'perdida_max'"},
      {R"({"fases": 10, "perdida_max": 10})", "TypeError: el campo 'fases' de la plantilla no es una lista"},
      {R"({"fases": ["10"], "perdida_max": 10})", "TypeError: el campo 'fases' de la plantilla no es un número"},
      {R"({"fases": [10], "perdida_max": "10"})", "TypeError: el campo 'perdida_max' de la plantilla no es un número"},
      {R"({"fases": [10], "perdida_max": 10, "bloqueo": []})", "TypeError: el campo 'bloqueo' de la plantilla no es un número"},
      {R"({"fases": [10], "perdida_max": 10, "arrastre": 1})", "TypeError: el campo 'arrastre' de la plantilla no es un texto"},
      {R"([1])", "KeyError: 'fases'"},
  };
  for (const auto& [texto, error] : malas) {
    try {
      fondeo::firma(Json::parse(texto));
      ADD_FAILURE() << texto;
    } catch (const std::exception& e) {
      EXPECT_EQ(comun::texto_error(e), error) << texto;
    }
  }
}

TEST(Reglas, ArchivoInutilizableDaLasIncorporadas) {
  pruebas::DatosTemporales datos;
  EXPECT_EQ(fondeo::ARCHIVO(), datos.ruta() / "datos" / "fondeo_reglas.json");
  EXPECT_EQ(fondeo::reglas(), PLANTILLAS());  // no file

  const std::vector<std::string> contenidos{
      "[]", "{}", R"([{"empresa": "A"}, {"id": "b"}])", "[", "", "null", R"(["empresa"])",
      "\xEF\xBB\xBF[{\"empresa\": \"A\"}]", R"([{"empresa": "A"}] x)"};
  for (const std::string& c : contenidos) {
    pruebas::escribir(fondeo::ARCHIVO(), c);
    const Json r = fondeo::reglas();
    EXPECT_EQ(comun::dumps_utf8(r), comun::dumps_utf8(PLANTILLAS())) << c;
  }
  fs::remove(fondeo::ARCHIVO());
  fs::create_directory(fondeo::ARCHIVO());  // a folder where the file should be
  EXPECT_EQ(fondeo::reglas(), PLANTILLAS());
}

TEST(Reglas, ListaDelUsuarioTalCual) {
  pruebas::DatosTemporales datos;
  const std::string texto = R"([{"empresa": "A", "id": "x", "capital": -5}, {"empresa": null, "fases": "?"}])";
  pruebas::escribir(fondeo::ARCHIVO(), texto);
  EXPECT_EQ(comun::dumps_utf8(fondeo::reglas()), texto);
}

TEST(Reglas, CambiarUnaCopiaNoCambiaLasIncorporadas) {
  pruebas::DatosTemporales datos;
  const std::string antes = comun::dumps_utf8(PLANTILLAS());
  Json r = fondeo::reglas();
  r[0]["capital"] = 1;
  r.erase(r.begin() + 1);
  Json una = fondeo::regla_por_id("ftmo2");
  una["fases"].push_back(99);
  EXPECT_EQ(comun::dumps_utf8(PLANTILLAS()), antes);
  EXPECT_EQ(comun::dumps_utf8(fondeo::reglas()), antes);
}

TEST(ReglaPorId, AliasIdExactoDesconocidoYListaVacia) {
  pruebas::DatosTemporales datos;
  const std::vector<std::pair<const char*, const char*>> casos{
      {"ftmo2", "ftmo2_100k"},         {"lucid", "lucidflex_50k"}, {"fundednext", "fn2_100k"},
      {"ftmo2_100k", "ftmo2_100k"},    {"t5hs_2_5k", "t5hs_2_5k"}, {"no_existe", "ftmo2_10k"},
      {"", "ftmo2_10k"},               {"FTMO2", "ftmo2_10k"},
  };
  for (const auto& [rid, id] : casos) {
    EXPECT_EQ(fondeo::regla_por_id(rid)["id"], id) << rid;
    EXPECT_EQ(fondeo::regla_por_id(rid, Json::array())["id"], id) << rid;
  }
  EXPECT_EQ(fondeo::regla_por_id("apex", PLANTILLAS()), plantilla("apex_50k"));
  EXPECT_FALSE(fondeo::buscar_regla("no_existe"));
  EXPECT_EQ(fondeo::buscar_regla("the5ers").value()["id"], "t5hs_100k");

  // A user's list: an empty list argument searches it; an alias whose target is
  // gone falls back to its first template; an id named like a short id wins.
  pruebas::escribir(fondeo::ARCHIVO(), R"([{"empresa": "M", "id": "mia"}, {"empresa": "N", "id": "apex"}])");
  EXPECT_EQ(fondeo::regla_por_id("apex", Json::array())["empresa"], "N");
  EXPECT_EQ(fondeo::regla_por_id("ftmo2")["id"], "mia");
  EXPECT_FALSE(fondeo::buscar_regla("ftmo2"));
  const Json propia = Json::parse(R"([{"id": "b", "v": 1}, {"id": "ftmo2_100k", "v": 2}])");
  EXPECT_EQ(fondeo::regla_por_id("ftmo2", propia)["v"], 2);
  EXPECT_EQ(fondeo::regla_por_id("zz", propia)["v"], 1);

  // The search fails on a template without an id it has to look at.
  const Json sin_id = Json::parse(R"([{"id": "a"}, {"empresa": "x"}, {"id": "c"}])");
  EXPECT_EQ(fondeo::regla_por_id("a", sin_id)["id"], "a");
  try {
    fondeo::regla_por_id("c", sin_id);
    ADD_FAILURE();
  } catch (const std::exception& e) {
    EXPECT_EQ(comun::texto_error(e), "KeyError: 'id'");
  }
}

TEST(Alias, CadaAliasNombraUnaCuentaIncorporada) {
  for (const auto& [corto, id] : fondeo::ALIAS) EXPECT_NO_THROW(plantilla(id)) << corto;
}

}  // namespace
