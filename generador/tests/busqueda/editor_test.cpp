// The hand-made strategy editor: the test reply in its three forms, the
// configuration check, and the save with its ids, duplicates and files.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "generador/generador.hpp"
#include "pruebas/mercados.hpp"
#include "pruebas/pruebas.hpp"
#include "rutas/rutas.hpp"

namespace generador {
namespace {

using comun::Json;

constexpr std::int64_t DIA = 86400LL * 1'000'000'000;
constexpr std::int64_t ENERO_2024 = 1704067200LL * 1'000'000'000;  // 2024-01-01 00:00 UTC

const Json CFG = {{"clase", "accion"}, {"sim", "NVDA"}, {"tf", "1h"}, {"lado", 1}};
const Json GEN = comun::loads(R"({"fam": "ema", "p": [12, 30], "stop": 2, "barras": 50, "tp": 3})");

std::vector<std::string> claves(const Json& m) {
  std::vector<std::string> r;
  for (const auto& [k, _] : m.items()) r.push_back(k);
  return r;
}

// A lab run that records its calls: no data for the market "NADA".
struct CorridaFalsa {
  int llamadas = 0;
  Json registro;
  std::optional<RecorridoEditor> operator()(const Json& r) {
    ++llamadas;
    registro = r;
    if (r["mercado"] == "NADA") return std::nullopt;
    RecorridoEditor x;
    x.eleccion = {{"ops", 40}, {"anual", 10.0}, {"pf", 1.3}, {"caida", -3.0}};
    x.ciegas = {{"ops", 12}, {"anual", 4.0}, {"pf", 1.1}, {"caida", -6.0}};
    x.curva = Json::array({Json::array({"2024-01-02", 0.5})});
    x.inicio = ENERO_2024 + DIA / 2;                    // 2024-01-01 12:00 UTC
    x.corte = ENERO_2024 + 74 * DIA + DIA - 1;          // 2024-03-15 23:59:59.999 UTC
    x.reserva = ENERO_2024 + 121 * DIA;                 // 2024-05-01 00:00 UTC
    return x;
  }
  CorrerEditor fn() {
    return [this](const Json& r) { return (*this)(r); };
  }
};

TEST(ProbarEditor, SoloReglasNoCorreElLaboratorio) {
  CorridaFalsa f;
  Json r = probar_editor(CFG, GEN, true, f.fn());
  EXPECT_EQ(claves(r), (std::vector<std::string>{"ok", "reglas", "gen"}));
  EXPECT_EQ(r["ok"], true);
  EXPECT_EQ(r["reglas"], reglas(r["gen"], 1));
  EXPECT_EQ(f.llamadas, 0);
  for (bool solo : {true, false}) {
    Json mal = probar_editor(CFG, Json::object(), solo, f.fn());
    EXPECT_EQ(comun::dumps_utf8(mal), R"({"ok": false, "texto": "Elige una señal de entrada."})");
  }
  EXPECT_EQ(f.llamadas, 0);
}

TEST(ProbarEditor, PruebaCompletaConFechasUtcYNotaRedondeada) {
  CorridaFalsa f;
  Json cfg = CFG;
  cfg["riesgo_pct"] = 2.0;
  Json r = probar_editor(cfg, GEN, false, f.fn());
  EXPECT_EQ(claves(r), (std::vector<std::string>{"ok", "reglas", "gen", "eleccion", "ciegas", "curva", "corte",
                                                 "nota", "desde", "hasta"}));
  EXPECT_EQ(comun::dumps(f.registro),
            R"({"clase": "accion", "mercado": "NVDA", "tf": "1h", "lado": 1, "gen": )" + comun::dumps(r["gen"]) +
                R"(, "tamano": "capital", "riesgo_pct": 2.0, "cartera": null})");
  EXPECT_EQ(r["corte"], "2024-03-15");
  EXPECT_EQ(r["desde"], "2024-01-01");
  EXPECT_EQ(r["hasta"], "2024-05-01");
  EXPECT_EQ(r["nota"], 1.733);  // 10 / 5 × 1.3 / 1.5
  // The configuration's own requirements win over the defaults.
  cfg["min_ops"] = 50;
  EXPECT_EQ(probar_editor(cfg, GEN, false, f.fn())["nota"], -8.2);
}

TEST(ProbarEditor, MercadoSinDatos) {
  CorridaFalsa f;
  Json cfg = CFG;
  cfg["sim"] = "NADA";
  EXPECT_EQ(comun::dumps_utf8(probar_editor(cfg, GEN, false, f.fn())),
            R"({"ok": false, "texto": "NADA no tiene datos en 1h."})");
}

TEST(ProbarEditor, ConfiguracionRevisada) {
  const std::pair<Json, const char*> casos[] = {
      {{{"clase", "acciones"}}, "Elige una clase de mercado."},
      {{{"clase", nullptr}}, "Elige una clase de mercado."},
      {{{"sim", ""}}, "Elige un mercado."},
      {{{"tf", "2h"}}, "Elige una temporalidad."},
      {{{"lado", 2}}, "El lado tiene que ser 1 (compras) o -1 (ventas)."},
      {{{"lado", 1.0}}, "El lado tiene que ser 1 (compras) o -1 (ventas)."},
      {{{"tamano", "todo"}}, "El tamaño tiene que ser «riesgo» o «capital»."},
      {{{"riesgo_pct", 0}}, "El riesgo por operación va de más de 0 a 100 %."},
      {{{"riesgo_pct", 150}}, "El riesgo por operación va de más de 0 a 100 %."},
      {{{"riesgo_pct", NAN}}, "El riesgo por operación va de más de 0 a 100 %."},
      {{{"riesgo_pct", "2"}}, "El riesgo por operación va de más de 0 a 100 %."},
  };
  CorridaFalsa f;
  for (const auto& [cambio, texto] : casos) {
    SCOPED_TRACE(comun::dumps(cambio));
    Json cfg = CFG;
    cfg.update(cambio);
    for (bool solo : {true, false}) EXPECT_EQ(probar_editor(cfg, GEN, solo, f.fn())["texto"], texto);
  }
  EXPECT_EQ(f.llamadas, 0);
  Json bien = CFG;
  bien.update(Json{{"lado", -1}, {"tamano", "riesgo"}, {"riesgo_pct", 100}, {"tf", "1d"}, {"clase", "forex"}});
  EXPECT_EQ(revisar_cfg(bien), std::nullopt);
  Json sin_clase = CFG;
  sin_clase.erase("clase");
  EXPECT_THROW(probar_editor(sin_clase, GEN, false, f.fn()), comun::ErrorPy);
}

TEST(IdsEditor, NumeroDeUnId) {
  EXPECT_EQ(numero_id("G00042"), 42);
  EXPECT_EQ(numero_id("X7"), 7);
  for (const char* mal : {"", "G", "G-1", "G 1", "G1a", "G99999999999999999999"}) EXPECT_EQ(numero_id(mal), std::nullopt) << mal;
  EXPECT_EQ(formato_id(7), "G00007");
  EXPECT_EQ(formato_id(123456), "G123456");
  // A bank id without a number cannot be counted past: the save must fail.
  EXPECT_THROW(siguiente_numero_editor(comun::loads(R"([{"id": "G"}])"), {}, Json::object(), Json::object()),
               comun::ErrorPy);
}

// A lab whose signal "cada" buys every 40th bar from bar 250.
struct LabCada : LabGen {
  using LabGen::LabGen;
  motor::Mascara senal(const motor::Datos& D, const Json& fam, const Json& p, int lado) override {
    if (fam != "cada") return LabGen::senal(D, fam, p, lado);
    motor::Mascara m(static_cast<size_t>(D.n), 0);
    for (std::int64_t i = 250; lado > 0 && i < D.n; i += 40) m[static_cast<size_t>(i)] = 1;
    return m;
  }
};

// 3000 hourly bars of a gentle wave from 2024-01-01.
motor::TablaPtr ola() {
  auto t = std::make_shared<motor::Tabla>();
  for (int i = 0; i < 3000; ++i) {
    const double c = 100 + 5 * std::sin(0.05 * i);
    t->t.push_back(ENERO_2024 + i * 3600LL * 1'000'000'000);
    t->open.push_back(c);
    t->high.push_back(c + 0.5);
    t->low.push_back(c - 0.5);
    t->close.push_back(c);
    t->volume.push_back(1000);
  }
  return t;
}

TEST(RecorrerEditor, EleccionYCiegasConSusResultadosEnR) {
  LabCada lab(motor::Mercados{{{"accion", "ACME"}, ola()}}, std::make_shared<const motor::Minutos>());
  Json registro = {{"clase", "accion"}, {"mercado", "ACME"}, {"tf", "1h"}, {"lado", 1},
                   {"gen", comun::loads(R"({"fam": "cada", "p": [0], "filtros": [], "stop": 2.0, "barras": 10,
                        "salida": "fija", "tp": 2.0, "be": 0.0, "sesion": false})")},
                   {"tamano", "capital"}, {"riesgo_pct", 1.0}, {"cartera", nullptr}};
  std::vector<std::int64_t> plazas;
  EnR en_r = [&](const Json&, const motor::Operacion&, std::int64_t M) {
    plazas.push_back(M);
    return 0.5;
  };
  std::optional<RecorridoEditor> r = recorrer_editor(lab, registro, en_r);
  ASSERT_TRUE(r.has_value());
  EXPECT_TRUE(r->inicio < r->corte && r->corte < r->reserva);
  const auto ops = r->eleccion["ops"].get<std::int64_t>(), ops_ciegas = r->ciegas["ops"].get<std::int64_t>();
  EXPECT_GT(ops, 1);
  EXPECT_GT(ops_ciegas, 1);
  // One result in R per trade of either stretch, on one slot, and they reach the measures.
  EXPECT_EQ(plazas, std::vector<std::int64_t>(static_cast<size_t>(ops + ops_ciegas), 1));
  EXPECT_EQ(r->eleccion["r_esperado"], 0.5);
  EXPECT_EQ(r->curva.size(), static_cast<size_t>(ops + ops_ciegas));

  registro["mercado"] = "NADA";
  EXPECT_EQ(recorrer_editor(lab, registro, en_r), std::nullopt);
}

class Guardar : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(BASE());
  }
  static void poner(const fs::path& ruta, const std::string& texto) { comun::escribir_atomico(ruta, texto); }
  static std::string leer(const fs::path& ruta) { return comun::leer_texto(ruta).value_or("<falta>"); }
  Guardado guardar(const Json& cfg = CFG, const Json& x = GEN) { return guardar_editor(cfg, x, f_.fn()); }
  static void banco_con_ids(int desde, int hasta) {
    Json b = Json::array();
    for (int i = desde; i <= hasta; ++i) b.push_back({{"id", formato_id(i)}, {"clave", "k" + std::to_string(i)}});
    escribir(BANCO(), b);
  }

  pruebas::DatosTemporales datos_;
  CorridaFalsa f_;
};

TEST_F(Guardar, SistemaVacioDaG00001YElRegistroDelEditor) {
  Guardado g = guardar();
  ASSERT_TRUE(g.ok) << g.texto;
  EXPECT_EQ(g.id, "G00001");
  EXPECT_EQ(g.texto, "G00001 guardada en el banco. Si gana a ciegas, el examinador la examinará solo.");
  EXPECT_EQ(leer(ESTADO()), R"({"siguiente": 2})");

  Json banco = leer_banco();
  ASSERT_EQ(banco.size(), 1u);
  const Json& e = banco[0];
  EXPECT_EQ(claves(e), (std::vector<std::string>{"id", "clave", "cartera", "hora", "mercado", "clase", "tf", "lado",
                                                 "gen", "tamano", "riesgo_pct", "grupo", "reglas", "eleccion",
                                                 "ciegas", "nota", "ranking", "generacion", "origen", "curva",
                                                 "corte", "examen", "reserva"}));
  const Json gen = *validar_gen(GEN, CFG).gen;
  EXPECT_EQ(e["clave"], "NVDA|1h|1|" + clave(gen));
  EXPECT_EQ(e["gen"], gen);
  EXPECT_TRUE(e["cartera"].is_null() && e["examen"].is_null() && e["reserva"].is_null());
  EXPECT_EQ(e["hora"].get<std::string>().size(), 16u);
  EXPECT_EQ(comun::dumps(e["tamano"]) + comun::dumps(e["riesgo_pct"]), "\"capital\"1.0");
  EXPECT_EQ(e["grupo"], "Tendencia");
  EXPECT_EQ(e["ranking"], "nota");
  EXPECT_EQ(e["generacion"], 0);
  EXPECT_EQ(e["origen"], "editor");
  EXPECT_EQ(e["nota"], 1.733);
  EXPECT_EQ(e["corte"], "2024-03-15");
  EXPECT_EQ(e["curva"], Json::array({Json::array({"2024-01-02", 0.5})}));
}

TEST_F(Guardar, ElNumeroSuperaBancoEstadoArchivadasYResultados) {
  banco_con_ids(1, 5);
  poner(ESTADO(), R"({"en_marcha": false, "siguiente": 6, "mejor": [1.5]})");
  Guardado g = guardar();
  EXPECT_EQ(g.id, "G00007");
  EXPECT_EQ(leer(ESTADO()), R"({"en_marcha": false, "siguiente": 8, "mejor": [1.5]})");

  // A results key counts; archived ids without a number are passed over.
  escribir(BANCO(), Json::array());
  fs::remove(ESTADO());
  poner(RESULTADOS(), R"({"G00042": {"examen": null}, "Gx9": {}, "G": {}})");
  poner(BASE() / ARCHIVADAS_IDS, R"(["G", "G12a", "G00040"])");
  Json cfg = CFG;
  cfg["sim"] = "AMD";
  EXPECT_EQ(guardar(cfg).id, "G00043");
  poner(RESULTADOS(), "{}");
  poner(BASE() / ARCHIVADAS_IDS, R"(["G00050"])");
  cfg["sim"] = "INTC";
  EXPECT_EQ(guardar(cfg).id, "G00051");
}

TEST_F(Guardar, RepetidaRechazadaSinEscribirNada) {
  ASSERT_TRUE(guardar().ok);
  const std::string banco = leer(BANCO()), estado = leer(ESTADO());
  Guardado g = guardar();
  EXPECT_FALSE(g.ok);
  EXPECT_EQ(g.texto, "Esa estrategia ya está en el banco o en el archivo.");
  EXPECT_EQ(g.id, std::nullopt);
  EXPECT_EQ(leer(BANCO()), banco);
  EXPECT_EQ(leer(ESTADO()), estado);

  Json corto = CFG;
  corto["lado"] = -1;
  EXPECT_EQ(guardar(corto).id, "G00003");  // the other side is another strategy; "siguiente" was 2

  // The suspended archive counts; the archive of tested strategies does not.
  Json otro = CFG;
  otro["sim"] = "AMD";
  const std::string k = clave_editor(otro, *validar_gen(GEN, otro).gen);
  poner(BASE() / ARCHIVO_PROBADAS, comun::dumps(Json{{"id", "G00009"}, {"clave", k}}) + "\n");
  poner(BASE() / ARCHIVO_SUSPENDIDAS, comun::dumps(Json{{"id", "G00008"}, {"clave", k}}) + "\n");
  EXPECT_EQ(guardar(otro).texto, "Esa estrategia ya está en el banco o en el archivo.");
  fs::remove(BASE() / ARCHIVO_SUSPENDIDAS);
  EXPECT_EQ(guardar(otro).id, "G00005");
}

TEST_F(Guardar, BancoLlenoSigueAnadiendo) {
  banco_con_ids(1, BANCO_MAX);
  EXPECT_EQ(guardar().id, formato_id(BANCO_MAX + 1));
  EXPECT_EQ(leer_banco().size(), static_cast<size_t>(BANCO_MAX + 1));
}

TEST_F(Guardar, FallosAntesDeEscribirElBancoNoTocanNada) {
  banco_con_ids(1, 2);
  const std::string banco = leer(BANCO());
  poner(ESTADO(), "{\"siguiente\": ");  // cut short
  EXPECT_THROW(guardar(), std::exception);
  EXPECT_EQ(leer(BANCO()), banco);

  poner(ESTADO(), "{}");
  escribir(BANCO(), comun::loads(R"([{"id": "G7b", "clave": "x"}])"));
  EXPECT_THROW(guardar(), comun::ErrorPy);
  EXPECT_EQ(leer(ESTADO()), "{}");

  // A refused genome or a market without data writes nothing either.
  Guardado g = guardar(CFG, Json::object());
  EXPECT_EQ(g.texto, "Elige una señal de entrada.");
  Json nada = CFG;
  nada["sim"] = "NADA";
  EXPECT_EQ(guardar(nada).texto, "NADA no tiene datos en 1h.");
  EXPECT_EQ(leer(ESTADO()), "{}");
}

// The checked genome reaches the reply, the lab run and the bank entry byte for
// byte: real and whole numbers, a filter, an entry order, "sesion" intraday.
TEST_F(Guardar, ElGenomaRevisadoLlegaIntactoALaRespuestaYAlBanco) {
  Json cfg = CFG;
  cfg["tf"] = "5m";
  const Json x = comun::loads(R"({"fam": "rsi", "p": [14, "30"], "stop": "2", "barras": 40, "tp": 1.5, "be": 1,
      "filtros": [{"t": "tendencia", "sobre": false, "n": 50, "tf": "4h"}], "sesion": true,
      "entrada": {"tipo": "stop", "k": 0.5, "vence": 3}})");
  const std::string esperado = comun::dumps(*validar_gen(x, cfg).gen);
  ASSERT_NE(esperado.find("\"entrada\""), std::string::npos) << esperado;
  EXPECT_EQ(comun::dumps(probar_editor(cfg, x, true, f_.fn())["gen"]), esperado);
  ASSERT_TRUE(guardar(cfg, x).ok);
  EXPECT_EQ(comun::dumps(f_.registro["gen"]), esperado);
  const Json e = leer_banco()[0];
  EXPECT_EQ(comun::dumps(e["gen"]), esperado);
  EXPECT_EQ(comun::dumps(e["lado"]) + e["mercado"].get<std::string>() + e["tf"].get<std::string>(), "1NVDA5m");
}

// The default run goes through the cached lab of the class, on real candle files.
TEST(ProbarEditor, LaboratorioDeLaClaseSobreVelasReales) {
  pruebas::DatosTemporales datos;
  pruebas::mercado_en_datos("accion", "NVDA", 6000);
  motor::iniciar();
  generador::_LABS().clear();
  Json r = probar_editor(CFG, GEN);
  ASSERT_TRUE(r["ok"].get<bool>()) << comun::dumps_utf8(r);
  EXPECT_TRUE(r["eleccion"].contains("ops"));
  EXPECT_FALSE(r["curva"].empty());
  generador::_LABS().clear();
}

}  // namespace
}  // namespace generador
