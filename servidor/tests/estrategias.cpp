// The strategy detail, the stored record from the bank or the archives, and
// the printable sheet, through the real server and the real generator.
#include "generador/generador.hpp"
#include "motor/motor.hpp"
#include "pruebas/mercados.hpp"
#include "rutas/rutas.hpp"
#include "servidor/estado/ficha.hpp"
#include "servidor/tests/ayuda.hpp"

using namespace prueba_servidor;

namespace {

Json entrada(const std::string& id, const std::string& mercado = "NVDA") {
  return Json{{"id", id},
              {"clase", "accion"},
              {"mercado", mercado},
              {"tf", "1h"},
              {"lado", 1},
              {"gen", Json::parse(R"({"fam": "ema", "p": [12, 30], "filtros": [], "stop": 2, "barras": 50,
                                      "salida": "fija", "tp": 3, "be": 0, "sesion": false})")},
              {"reglas", {{"entrada", "La media rápida cruza a la lenta"}}},
              {"nota", 1.0},
              {"eleccion", {{"ops", 40}, {"anual", 12.0}, {"pf", 1.4}, {"caida", -8.0}}},
              {"ciegas", {{"ops", 20}, {"anual", 6.0}, {"pf", 1.2}, {"caida", -5.0}}},
              {"examen", nullptr},
              {"reserva", nullptr}};
}

std::string linea(const Json& j) { return comun::dumps_utf8(j) + "\n"; }

class Rutas : public ::testing::Test {
 protected:
  Rutas() {
    generador::instalar();
    motor::iniciar();
    generador::_LABS().clear();
  }
  ~Rutas() override { generador::_LABS().clear(); }
  static void banco(const Json& b) { pruebas::escribir(generador::BANCO(), comun::dumps_utf8(b)); }
  static void archivo(const char* nombre, const std::string& texto) {
    pruebas::escribir(generador::BASE() / nombre, texto);
  }
  ServidorDePrueba srv_;
};

TEST_F(Rutas, EstrategiaDelBancoYLuegoDeLosArchivos) {
  banco(Json::array({entrada("G1")}));
  Json en_ambos = entrada("G1");
  en_ambos["mercado"] = "SPY";
  Json g5 = entrada("G5");
  g5["nota"] = 5.0;
  Json g5_otra = g5;
  g5_otra["nota"] = 6.0;
  // A line of another strategy that names G5 in quotes, a damaged line that
  // names it, then G5 twice: the first whole one wins.
  Json otra = entrada("G2");
  otra["padre"] = "G5";
  archivo(generador::ARCHIVO_PROBADAS, linea(en_ambos) + linea(otra) + "{\"id\": \"G5\", \"cort\n" + linea(g5) +
                                           linea(g5_otra));
  Json g7 = entrada("G7");
  g7["reglas"]["entrada"] = "Índice ñ";
  archivo(generador::ARCHIVO_SUSPENDIDAS, linea(g5_otra) + linea(g7));

  struct Caso {
    std::string consulta;
    int estado;
    std::string cuerpo;  // "" : {} with 404
  } casos[] = {
      {"?id=G1", 200, comun::dumps_utf8(generador::leer_banco()[0])},
      {"?id=G5", 200, comun::dumps_utf8(g5)},
      {"?id=G7", 200, comun::dumps_utf8(g7)},
      {"?id=g1", 404, "{}"},
      {"?id=G2x", 404, "{}"},
      {"?id=", 404, "{}"},
      {"", 404, "{}"},
  };
  for (const auto& c : casos) {
    auto r = srv_.get("/api/estrategia" + c.consulta);
    EXPECT_EQ(r.estado, c.estado) << c.consulta;
    EXPECT_EQ(r.cuerpo, c.cuerpo) << c.consulta;
  }
  EXPECT_NE(srv_.get("/api/estrategia?id=G7").cuerpo.find("Índice ñ"), std::string::npos);
}

TEST_F(Rutas, DetalleConTodasLasOperacionesYSusPrecios) {
  // A fast cross with short trades: many more than the 400 rows the other
  // callers of the detail keep.
  pruebas::mercado_en_datos("accion", "NVDA", 20000);
  Json g = entrada("G1");
  g["gen"]["p"] = Json::array({2, 5});
  g["gen"]["barras"] = 3;
  g["gen"]["tp"] = 1;
  Json archivada = g;
  archivada["id"] = "G7";
  banco(Json::array({g}));
  archivo(generador::ARCHIVO_PROBADAS, linea(archivada));

  for (const char* id : {"G1", "G7"}) {
    SCOPED_TRACE(id);
    const auto r = srv_.get(std::string("/api/detalle?id=") + id);
    ASSERT_EQ(r.estado, 200);
    const Json d = comun::loads(r.cuerpo)["detalle"];
    const auto n = d["total_ops"].get<std::size_t>();
    EXPECT_GT(n, 400u);
    ASSERT_EQ(d["operaciones"].size(), n);
    EXPECT_EQ(d["digitos"], Json({{"NVDA", 5}}));
    for (const Json& f : {d["operaciones"][0], d["operaciones"][n - 1]}) {
      EXPECT_GT(f["precio_entrada"].get<double>(), 0.0) << f;
      EXPECT_GT(f["precio_salida"].get<double>(), 0.0) << f;
    }
  }
}

TEST_F(Rutas, DetalleDelBancoODelArchivoYSusErrores) {
  pruebas::mercado_en_datos("accion", "NVDA", 3000);
  Json g3 = entrada("G3");
  g3["tf"] = "1ñ";
  banco(Json::array({entrada("G1"), entrada("G2", "NOHAY"), g3}));
  Json g7 = entrada("G7");
  g7["motivo_archivo"] = "reserva fallida";
  g7["archivada"] = "01/12/2026 10:00";
  archivo(generador::ARCHIVO_PROBADAS, linea(g7));

  auto r = srv_.get("/api/detalle?id=G1");
  ASSERT_EQ(r.estado, 200);
  const Json d = comun::loads(r.cuerpo);
  EXPECT_EQ(d["id"], "G1");
  EXPECT_TRUE(d["detalle"].contains("operaciones"));
  EXPECT_EQ(d["razones"], Json::parse(R"({"examen": null, "reserva": null})"));
  EXPECT_NE(r.cuerpo.find("La media rápida"), std::string::npos);  // UTF-8 as it is

  // A tested strategy that left the bank: its detail from the archive line,
  // with the equity curve the line does not keep drawn again.
  r = srv_.get("/api/detalle?id=G7");
  ASSERT_EQ(r.estado, 200) << r.cuerpo;
  const Json a = comun::loads(r.cuerpo);
  EXPECT_EQ(a["motivo_archivo"], "reserva fallida");
  EXPECT_TRUE(a["detalle"].contains("operaciones"));
  EXPECT_TRUE(a["curva"].is_array() && a["curva"].size() >= 2) << a["curva"];
  EXPECT_EQ(srv_.get("/api/detalle?id=G9").cuerpo, "{}");
  EXPECT_EQ(srv_.get("/api/detalle?id=G9").estado, 404);
  EXPECT_EQ(srv_.get("/api/detalle").estado, 404);

  // No candle file for G2's market, a timeframe G3 cannot have: 500 with the
  // error, written in ASCII.
  r = srv_.get("/api/detalle?id=G2");
  EXPECT_EQ(r.estado, 500);
  EXPECT_EQ(comun::loads(r.cuerpo), Json::parse(R"({"error": "ValueError: the stretches need at least one market"})"));
  r = srv_.get("/api/detalle?id=G3");
  EXPECT_EQ(r.estado, 500);
  EXPECT_NE(r.cuerpo.find("1\\u00f1"), std::string::npos) << r.cuerpo;
  for (unsigned char c : r.cuerpo) EXPECT_LT(c, 0x80);
  // Its stored record still comes.
  EXPECT_EQ(srv_.get("/api/estrategia?id=G2").estado, 200);

  // The sheet of a real strategy, of an archived one, and the note for one
  // that is nowhere.
  r = srv_.get("/ficha?id=G1&id=G2");
  EXPECT_EQ(r.estado, 200) << r.cuerpo;
  EXPECT_EQ(r.cabecera("Content-Type"), "text/html; charset=utf-8");
  EXPECT_EQ(r.cuerpo.rfind("<!doctype html>", 0), 0u);
  EXPECT_NE(r.cuerpo.find("<h1>Estrategia G1 · NVDA 1h</h1>"), std::string::npos);
  EXPECT_TRUE(fs::exists(generador::EXPORTADAS() / "G1.txt"));
  r = srv_.get("/ficha?id=G7");
  EXPECT_EQ(r.estado, 200) << r.cuerpo;
  EXPECT_NE(r.cuerpo.find("<h1>Estrategia G7 · NVDA 1h</h1>"), std::string::npos);
  for (const char* q : {"?id=G9", "?id=", ""}) {
    r = srv_.get(std::string("/ficha") + q);
    EXPECT_EQ(r.estado, 404) << q;
    EXPECT_EQ(r.cuerpo, servidor::FICHA_NO_ESTA) << q;
  }
  r = srv_.get("/ficha?id=G2");
  EXPECT_EQ(r.estado, 500);
  EXPECT_EQ(r.cabecera("Content-Type"), "text/plain; charset=utf-8");
  EXPECT_EQ(r.cuerpo.rfind("Error: ", 0), 0u) << r.cuerpo;
}

// ---------------------------------------------------------------------------
// The sheet's HTML from a fixed record.

Json registro_ficha() {
  return comun::loads(R"({"id": "G00012", "mercado": "Y-EURUSD", "clase": "forex", "tf": "4h", "lado": -1,
    "generacion": 37, "hora": "03/12/2026 18:05", "tamano": "riesgo", "riesgo_pct": 0.5, "nota": 2.25,
    "reglas": {"entrada": "RSI(14) < 30 & sube", "filtros": ["Precio sobre su media de 50", "Solo lunes"],
               "salida": "Stop a 2 ATR, objetivo a 3 ATR"},
    "eleccion": {"ops": 120, "anual": 14.5, "pf": 1.62, "caida": -9.8},
    "ciegas": {"ops": 41, "anual": 8.0, "pf": 1.31, "caida": -7.25},
    "examen": {"aprobado": true, "hora": "04/12/2026 10:00"}, "reserva": {"aprobada": false},
    "detalle": {"lectura": {"operaciones": 161, "r_medio": 0.21, "aciertos": 44.7, "ganancia_media_R": 1.9,
                            "perdida_media_R": -1.0, "ratio": 1.9, "acierto_necesario": 34.5,
                            "mayor_entre_media": 3.2, "peso_3_mejores": 18.0, "muestra": "seria"},
                "estres": {"veredicto": "Pasar a demo",
                           "fuera": {"ops": 41, "neto": 12.3, "pf": 1.31, "pasa": true, "cuenta": true},
                           "costes": {"neto": 7.5, "pf": 1.18, "pasa": true},
                           "sin_mejores": {"quitadas": 2, "neto": 3.1, "pasa": true},
                           "racha": {"ruina": 0.4, "caida_peor5": -18.2, "pasa": true},
                           "sensibilidad": [
                             {"parametro": "stop", "pasa": true, "valores": [
                               {"factor": 0.8, "neto": 2.0}, {"factor": 0.9, "neto": 3.14},
                               {"factor": 1.1, "neto": -1.25}, {"factor": 1.2, "neto": 0}]},
                             {"parametro": "p[0]", "pasa": false, "valores": [{"factor": 1.1, "neto": -5.05}]}]}}})");
}

TEST(Ficha, DocumentoEntero) {
  const Json exportado = Json{{"ok", true}, {"texto", "REGLAS\nEntrada: RSI < 30 & sube\nSalida: <stop>"}};
  const std::string html = servidor::hoja_estrategia("G00012", registro_ficha(), exportado);
  EXPECT_EQ(html, pruebas::leer(pruebas::fuente("servidor/tests/dorado/ficha_G00012.html")));
  EXPECT_EQ(std::count(html.begin(), html.end(), '\n'), 21 + 2);  // 22 lines and the two of the rules text
}

TEST(Ficha, ValoresDeSensibilidad) {
  struct Caso {
    double factor, neto;
    const char* texto;
  } casos[] = {{0.8, 2.0, "-20%: +2.0 %"},   {1.1, -1.25, "+10%: -1.2 %"}, {1.2, 0, "+20%: +0.0 %"},
               {0.9, 3.14, "-10%: +3.1 %"},  {1.0, 3.45, "+0%: +3.5 %"},   {1.1, -0.04, "+10%: -0.0 %"}};
  for (const auto& c : casos) {
    Json p{{"valores", Json::array({{{"factor", c.factor}, {"neto", c.neto}}})}};
    EXPECT_EQ(servidor::valores_sensibilidad(p), c.texto) << c.factor << " " << c.neto;
  }
  Json dos{{"valores", Json::parse(R"([{"factor": 0.8, "neto": 2}, {"factor": 1.2, "neto": 0}])")}};
  EXPECT_EQ(servidor::valores_sensibilidad(dos), "-20%: +2.0 % · +20%: +0.0 %");
  EXPECT_THROW(servidor::valores_sensibilidad(Json{{"valores", Json::parse(R"([{"factor": "x", "neto": 1}])")}}),
               comun::ErrorPy);
}

TEST(Ficha, EscapaCuantoVieneDeLosArchivos) {
  EXPECT_EQ(servidor::escapar_html(R"(<a href="x">'&'</a>)"), "&lt;a href=&quot;x&quot;&gt;&#x27;&amp;&#x27;&lt;/a&gt;");
  Json r = registro_ficha();
  r["riesgo_pct"] = "<script>alert(1)</script>";
  r["generacion"] = "<b>";
  r["hora"] = "<i>";
  r["detalle"]["estres"]["sensibilidad"][0]["parametro"] = "<p>";
  const std::string html = servidor::hoja_estrategia("G\"<1>", r, Json{{"texto", "a < b && c"}});
  EXPECT_EQ(html.find("<script>"), std::string::npos);
  EXPECT_NE(html.find("riesgo del &lt;script&gt;alert(1)&lt;/script&gt; % por operación"), std::string::npos);
  EXPECT_NE(html.find("generación &lt;b&gt; · &lt;i&gt;"), std::string::npos);
  EXPECT_NE(html.find("<tr><td>&lt;p&gt;</td>"), std::string::npos);
  EXPECT_NE(html.find("<pre>a &lt; b &amp;&amp; c</pre>"), std::string::npos);
  EXPECT_NE(html.find("<title>Ficha G&quot;&lt;1&gt;</title>"), std::string::npos);
}

TEST(Ficha, ValoresQueFaltanYMarcas) {
  Json r = registro_ficha();
  r["lado"] = 1;
  r["tamano"] = "todo";
  r.erase("examen");
  r["reserva"] = nullptr;
  r["reglas"].erase("filtros");
  r["detalle"]["lectura"]["acierto_necesario"] = nullptr;
  r["detalle"]["estres"]["fuera"].erase("cuenta");
  r["detalle"]["estres"].erase("veredicto");
  const std::string html = servidor::hoja_estrategia("G00012", r, nullptr);
  for (const char* trozo :
       {"<p>Compras · generación 37", "tamaño: todo el capital en cada operación</p>",
        "<tr><th>Acierto necesario para no perder</th><td>None %</td></tr>",
        "41 operaciones · 12.3 % · factor 1.31 — ✔ pasa (menos de 30: no concluyente)",
        "Veredicto: —</p>", "<tr><th>Examen</th><td>sin hacer</td></tr><tr><th>Reserva</th><td>sin probar</td></tr>",
        "<pre></pre>"})
    EXPECT_NE(html.find(trozo), std::string::npos) << trozo;
  EXPECT_EQ(html.find("Filtro"), std::string::npos);

  r["tamano"] = "riesgo";
  r.erase("riesgo_pct");
  r["examen"] = {{"aprobado", false}};
  r["reserva"] = {{"aprobada", true}};
  const std::string otra = servidor::hoja_estrategia("G00012", r, nullptr);
  EXPECT_NE(otra.find("tamaño: riesgo del 1 % por operación"), std::string::npos);
  EXPECT_NE(otra.find("<td>suspendido</td>"), std::string::npos);
  EXPECT_NE(otra.find("<td>aprobada</td>"), std::string::npos);

  // Records the sheet cannot be built from.
  for (const char* quitar : {"mercado", "tf", "lado", "detalle"}) {
    Json x = registro_ficha();
    x.erase(quitar);
    EXPECT_THROW(servidor::hoja_estrategia("G00012", x, nullptr), comun::ErrorPy) << quitar;
  }
  Json x = registro_ficha();
  x["detalle"]["estres"]["costes"] = nullptr;
  EXPECT_THROW(servidor::hoja_estrategia("G00012", x, nullptr), comun::ErrorPy);
}

}  // namespace
