// Admission of new strategies under the family and total limits, and the
// archive line of a strategy pushed out.
#include "generador/tests/vida_ayuda.hpp"
#include "generador/banco/escribir.hpp"
#include "generador/banco/rutas_banco.hpp"

namespace generador::prueba {
namespace {

using Admision = Vida;

const Json APROBADA = {{"examen", {{"aprobado", true}}}};
const Json CON_RESERVA = {{"reserva", {{"aprobada", false}, {"hora", "01/12/2026 10:00"}}}};

// `n` strategies of family `fam`, ids P<fam>000..., scores 5, 6, 7, ...
Json familia(const std::string& fam, int n, const Json& resto = Json::object(), int desde = 0) {
  Json b = Json::array();
  for (int i = desde; i < desde + n; ++i) {
    char id[32];
    std::snprintf(id, sizeof id, "%s%05d", fam.c_str(), i);
    b.push_back(estrategia(id, fam, 5.0 + i % 7, resto));
  }
  return b;
}

void anadir(Json& banco, const Json& mas) {
  for (const Json& e : mas) banco.push_back(e);
}

TEST_F(Admision, LimiteDeFamilia) {
  struct Caso {
    const char* que;
    int libres, protegidas;  // of the newcomer's family; the worst free ones score 3.2
    double nota;
    bool entra;
    const char* sale;  // id that left, or ""
  };
  const Caso casos[] = {
      {"49 libres: entra aunque sea la peor", 49, 0, -100.0, true, ""},
      {"50 libres: empate con la peor, rechazada", 50, 0, 3.2, false, ""},
      {"50 libres: mejor que la peor, sale la primera 3.2", 50, 0, 3.21, true, "X1"},
      {"49 libres y protegidas que no cuentan", 49, 5, 0.0, true, ""},
      {"protegidas peores nunca salen", 50, 3, 3.21, true, "X1"},
  };
  for (const Caso& c : casos) {
    Json banco = familia("rsi", c.libres - 2);
    banco.insert(banco.begin() + 3, estrategia("X1", "rsi", 3.2));
    banco.push_back(estrategia("X2", "rsi", 3.2));
    anadir(banco, familia("rsi", c.protegidas, APROBADA, 100));
    for (size_t i = 0; i < static_cast<size_t>(c.protegidas); ++i) banco[banco.size() - 1 - i]["nota"] = -50.0;
    anadir(banco, familia("ema", 60));  // another family is not counted
    const Json antes = banco;

    bool entra = al_banco(banco, estrategia("NUEVA", "rsi", c.nota));
    EXPECT_EQ(entra, c.entra) << c.que;
    if (!c.entra) {
      EXPECT_EQ(banco, antes) << c.que;
      continue;
    }
    Json esperado = antes;
    if (*c.sale) esperado.erase(3);  // X1 stands at position 3
    esperado.push_back(estrategia("NUEVA", "rsi", c.nota));
    EXPECT_EQ(banco, esperado) << c.que;
  }
}

TEST_F(Admision, LimiteTotal) {
  // 400 strategies, 8 families of 50 with two protected in each, so every
  // family has room for one more; the "boll" family's first entry scores 1.
  Json lleno = Json::array();
  for (const char* f : {"ema", "rsi", "boll", "macd", "cci", "obv", "sar", "mfi"}) {
    Json fam = familia(f, 50);
    fam[10].update(APROBADA);
    fam[20].update(CON_RESERVA);
    anadir(lleno, fam);
  }
  lleno[100]["nota"] = 1.0;
  lleno[101]["nota"] = 1.0;

  struct Caso {
    const char* que;
    double nota;
    bool entra;
  };
  const Caso casos[] = {
      {"la nueva es la peor: sale ella", 0.5, false},
      {"empate con la peor: sale la más antigua", 1.0, true},
  };
  for (const Caso& c : casos) {
    Json banco = lleno;
    EXPECT_EQ(al_banco(banco, estrategia("NUEVA", "donchian", c.nota)), c.entra) << c.que;
    ASSERT_EQ(banco.size(), 400u) << c.que;
    if (c.entra) {
      Json esperado = lleno;
      esperado.erase(100);
      esperado.push_back(estrategia("NUEVA", "donchian", c.nota));
      EXPECT_EQ(banco, esperado) << c.que;
    } else {
      EXPECT_EQ(banco, lleno) << c.que;
    }
  }

  // Protected strategies never leave: an unprotected newcomer leaves again at
  // once, and a protected one takes the bank over its limit.
  Json protegidas = Json::array();
  for (int i = 0; i < 8; ++i) anadir(protegidas, familia("f" + std::to_string(i), 50, i % 2 ? APROBADA : CON_RESERVA));
  Json banco = protegidas;
  EXPECT_FALSE(al_banco(banco, estrategia("NUEVA", "ema", 99.0)));
  EXPECT_EQ(banco, protegidas);
  EXPECT_TRUE(al_banco(banco, estrategia("NUEVA", "ema", -99.0, APROBADA)));
  EXPECT_EQ(banco.size(), 401u);
}

TEST_F(Admision, EntradaMalFormadaNombraLaClave) {
  Json sin_nota = estrategia("G1", "rsi", 0);
  sin_nota.erase("nota");
  struct Caso {
    Json banco, entrada;
    const char* clave;
  };
  const Caso casos[] = {
      {Json::array(), {{"id", "G1"}, {"nota", 1.0}}, "gen"},
      {Json::array(), {{"id", "G1"}, {"gen", {{"p", {1}}}}, {"nota", 1.0}}, "fam"},
      {familia("rsi", 50), sin_nota, "nota"},  // read when the family is full
  };
  for (Caso c : casos) {
    try {
      al_banco(c.banco, c.entrada);
      ADD_FAILURE() << c.clave;
    } catch (const comun::ErrorPy& e) {
      EXPECT_EQ(comun::texto_error(e), std::string("KeyError: '") + c.clave + "'");
    }
  }
}

// Who leaves with an exam (its own, or one stored only in resultados.json) is
// archived without its curve; who leaves without any exam leaves no trace.
TEST_F(Admision, LaQueSaleConExamenSeArchiva) {
  escribir(RESULTADOS(), {{"rsi00001", {{"examen", {{"aprobado", false}}}}}});
  Json banco = familia("rsi", 50);
  for (Json& e : banco) e["nota"] = 9.0;
  banco[0]["nota"] = 1.0;                                     // no exam at all
  banco[1]["nota"] = 2.0;                                     // exam in the results file
  banco[2]["nota"] = 3.0;                                     // its own exam
  banco[2]["examen"] = {{"aprobado", false}, {"p", 0.2}};
  banco[2]["motivo_archivo"] = "viejo";                        // keeps its place
  for (const char* id : {"N1", "N2", "N3"}) ASSERT_TRUE(al_banco(banco, estrategia(id, "rsi", 4.0)));

  std::vector<Json> l = lineas(_arch().first);
  ASSERT_EQ(ids_de(l), (std::vector<std::string>{"rsi00001", "rsi00002"}));
  for (Json& x : l) {
    EXPECT_TRUE(es_hora(x["archivada"]));
    x["archivada"] = "H";
  }
  // The line holds the entry as the caller's list has it, without its curve.
  EXPECT_EQ(comun::dumps_utf8(l[0]),
            "{\"id\": \"rsi00001\", \"clave\": \"krsi00001\", \"gen\": {\"fam\": \"rsi\", \"p\": [14]}, "
            "\"nota\": 2.0, \"examen\": null, \"reserva\": null, "
            "\"archivada\": \"H\", \"motivo_archivo\": \"sin sitio en el banco\"}");
  EXPECT_EQ(comun::dumps_utf8(l[1]),
            "{\"id\": \"rsi00002\", \"clave\": \"krsi00002\", \"gen\": {\"fam\": \"rsi\", \"p\": [14]}, "
            "\"nota\": 3.0, \"examen\": {\"aprobado\": false, \"p\": 0.2}, \"reserva\": null, "
            "\"motivo_archivo\": \"sin sitio en el banco\", \"archivada\": \"H\"}");
  EXPECT_FALSE(fs::exists(_arch().second));  // the ids file is not touched
}

TEST_F(Admision, SiElArchivoNoSePuedeEscribirLaAdmisionSigue) {
  fs::create_directories(_arch().first);  // the archive's path is a folder
  Json banco = familia("rsi", 50, {{"examen", {{"aprobado", false}}}});
  const std::string primera = banco[0]["id"];
  ::testing::internal::CaptureStdout();
  EXPECT_TRUE(al_banco(banco, estrategia("NUEVA", "rsi", 50.0)));
  std::string salida = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(salida.rfind("(no se pudo archivar " + primera + ": OSError: ", 0), 0u) << salida;
  EXPECT_EQ(salida.substr(salida.size() - 2), ")\n");
  EXPECT_EQ(banco.size(), 50u);
  EXPECT_EQ(banco.back()["id"], "NUEVA");
}

}  // namespace
}  // namespace generador::prueba
