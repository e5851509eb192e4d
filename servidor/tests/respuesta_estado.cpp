// The status reply: its keys and defaults, the bank marks, the catalogues,
// the archive tail, and that an unchanged data folder is not read again.
#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>

#include "fondeo/fondeo.hpp"
#include "generador/generador.hpp"
#include "rutas/rutas.hpp"
#include "servidor/estado/respuesta.hpp"
#include "servidor/estado/resumen_banco.hpp"
#include "servidor/http/peticion.hpp"
#include "servidor/tests/ayuda.hpp"

using namespace prueba_servidor;

namespace {

std::vector<std::string> claves(const Json& m) {
  std::vector<std::string> r;
  for (const auto& [k, _] : m.items()) r.push_back(k);
  return r;
}

// A temporary data folder with the server's state and the generator pointed at it.
class RespuestaEstado : public ::testing::Test {
 protected:
  void SetUp() override {
    servidor::cargar();
    servicios_ = falsos_.servicios();
  }
  Json poll() { return comun::loads(texto()); }
  std::string texto() { return servidor::respuesta_estado(servicios_, cache_); }
  static void banco(const std::string& b) { pruebas::escribir(generador::BANCO(), b); }
  static void resultados(const std::string& r) { pruebas::escribir(generador::RESULTADOS(), r); }

  pruebas::DatosTemporales datos_;
  Falsos falsos_;
  servidor::Servicios servicios_;
  servidor::CacheEstado cache_;
};

TEST_F(RespuestaEstado, CarpetaVaciaDaLasVeinticuatroClavesConSusValores) {
  const Json r = poll();
  EXPECT_EQ(claves(r), (std::vector<std::string>{
                           "estado", "en_marcha", "examinando", "examinador", "reservando", "banco",
                           "fondeo_externas", "config", "mercados", "piezas", "filtros", "banco_max", "rankings",
                           "escalas", "editor", "intentos_reserva", "max_reserva", "archivadas", "lote", "version",
                           "fondeo_reglas", "ajustes", "datos", "descarga"}));
  EXPECT_EQ(r["estado"], Json::object());
  EXPECT_EQ(r["en_marcha"], false);
  EXPECT_EQ(r["examinador"], true);  // the fake examiner is alive
  EXPECT_EQ(r["banco"], Json::array());
  EXPECT_EQ(r["fondeo_externas"], Json::array());
  EXPECT_EQ(r["config"], generador::CONFIG_INICIAL());
  EXPECT_TRUE(r["mercados"].is_null());
  EXPECT_EQ(r["banco_max"], 400);
  EXPECT_EQ(r["intentos_reserva"], 0);
  EXPECT_EQ(r["max_reserva"], 2);
  EXPECT_EQ(r["archivadas"], Json::array());
  EXPECT_TRUE(r["lote"].is_null());
  EXPECT_EQ(r["version"], "1.0.3");
  ASSERT_EQ(r["fondeo_reglas"].size(), fondeo::PLANTILLAS().size());
  EXPECT_EQ(claves(r["fondeo_reglas"][0]), (std::vector<std::string>{"id", "nombre", "empresa", "programa", "cuenta"}));
  EXPECT_EQ(r["fondeo_reglas"][0]["id"], fondeo::PLANTILLAS()[0]["id"]);
  EXPECT_EQ(r["ajustes"], rutas::AJUSTES_INICIALES());
  EXPECT_EQ(r["datos"], rutas::USUARIO().string());
  EXPECT_EQ(r["descarga"], Json::object());
}

TEST_F(RespuestaEstado, CatalogosConVolumenYEditor) {
  const Json r = poll();
  EXPECT_EQ(r["piezas"].size(), 53u);
  EXPECT_EQ(r["piezas"]["ema"], Json::parse(R"(["Cruce de medias", "Tendencia", "Una media rápida cruza a una lenta", false, false])"));
  EXPECT_EQ(r["piezas"]["vwap"][3], true);
  EXPECT_EQ(r["piezas"]["vwap"][4], true);
  EXPECT_EQ(r["filtros"].size(), 29u);
  EXPECT_EQ(r["filtros"]["volumen_alto"][4], true);
  EXPECT_EQ(r["filtros"]["tendencia"][4], false);
  EXPECT_EQ(r["rankings"]["nota"], "Nota (rentabilidad / caída × factor)");
  EXPECT_EQ(r["escalas"], Json::parse(R"(["anual", "ret_dd", "pf", "sqn", "sharpe", "sortino", "estabilidad",
                                         "aciertos", "caida", "ulcer"])"));
  const Json& e = r["editor"];
  EXPECT_EQ(claves(e), (std::vector<std::string>{"rangos", "campos", "tf_sup", "sin_tf"}));
  EXPECT_EQ(e["rangos"]["boll"], Json::parse("[[10, 80], [1.5, 3.5]]"));
  EXPECT_EQ(e["rangos"]["ichimoku"], Json::array());
  // Ranges, lists, the yes/no field, weekdays and months.
  EXPECT_EQ(e["campos"]["rsi_zona"], Json::parse(R"([["n", [7, 14, 21]], ["lim", {"rango": [5, 95]}], ["sobre", null]])"));
  EXPECT_EQ(e["campos"]["volumen_alto"][0], Json::parse(R"(["k", [1, 1.5, 2, 3]])"));
  EXPECT_EQ(e["campos"]["dia"], Json::parse(R"([["dias", "dias"]])"));
  EXPECT_EQ(e["campos"]["mes"], Json::parse(R"([["meses", "meses"]])"));
  EXPECT_EQ(e["tf_sup"]["1m"], Json::parse(R"(["5m", "1h", "4h"])"));
  EXPECT_EQ(e["tf_sup"]["1d"], Json::array());
  EXPECT_EQ(e["sin_tf"], Json::parse(R"(["dia", "hora", "mes", "mfi_zona", "obv_tendencia", "sobre_pivote",
                                         "sobre_vwap", "volumen_alto"])"));
}

TEST_F(RespuestaEstado, MarcasDelBancoConfianzaYExternas) {
  banco(R"([
    {"id": "G1", "mercado": "NVDA", "clase": "accion", "tf": "1h", "lado": 1, "reglas": {"entrada": "Señal pequeña"},
     "nota": 1.5, "examen": {"aprobado": false, "hora": "01/12/2026 10:00"}, "reserva": null},
    {"id": "G2", "mercado": "SPY", "examen": {"hora": "x"}, "reserva": {"aprobada": true},
     "estres": {"veredicto": "Pasar a demo"}, "ciegas": {"ops": 40, "anual": 12.0, "pf": 1.5}},
    {"id": "G3", "examen": null, "reserva": {}, "estres": {}}])");
  resultados(R"({"G3": {"examen": {"aprobado": true}, "pro_rapida": {"veredicto": "ORIENTATIVA"},
                 "reserva": {"hora": "02/01/2000 09:00", "aprobada": false}},
                 "G9": {"reserva_pedida": ")" + comun::hora_local("%d/%m/%Y %H:%M") + R"("}})");
  pruebas::escribir(servidor::estado().EXTERNAS, R"({"X1": {"mercado": "EURUSD", "tf": "1h", "lado": -1,
     "origen": "MetaTrader", "ciegas": {"ops": 3}, "ops": [1, 2]}})");
  const std::string t = texto();
  EXPECT_NE(t.find("Señal pequeña"), std::string::npos);  // accents as UTF-8
  const Json r = comun::loads(t);
  ASSERT_EQ(r["banco"].size(), 3u);
  const Json& g1 = r["banco"][0];
  EXPECT_EQ(claves(g1), (std::vector<std::string>{"id", "mercado", "clase", "tf", "lado", "reglas", "eleccion",
                                                  "ciegas", "nota", "generacion", "hora", "grupo", "examen",
                                                  "reserva", "estres", "confianza"}));
  EXPECT_EQ(g1["examen"], false);
  EXPECT_TRUE(g1["reserva"].is_null());
  EXPECT_TRUE(g1["estres"].is_null());
  EXPECT_TRUE(g1["eleccion"].is_null());
  const Json& g2 = r["banco"][1];
  EXPECT_TRUE(g2["examen"].is_null());  // the block has no "aprobado"
  EXPECT_EQ(g2["reserva"], true);
  EXPECT_EQ(g2["estres"], "Pasar a demo");
  // G3's blocks come from the results file, and its confidence sees the quick robustness there.
  const Json& g3 = r["banco"][2];
  EXPECT_EQ(g3["examen"], true);
  EXPECT_EQ(g3["reserva"], false);
  const Json bloques = generador::leer_banco();
  const Json res = generador::leer(generador::RESULTADOS(), Json::object());
  EXPECT_EQ(g3["confianza"], generador::confianza(bloques[2], res["G3"]));
  EXPECT_NE(g3["confianza"], generador::confianza(bloques[2], Json::object()));
  EXPECT_EQ(r["banco"][0]["confianza"], generador::confianza(bloques[0], Json::object()));
  EXPECT_EQ(r["intentos_reserva"], 1);  // G9 asked for its reserve test this month
  EXPECT_EQ(r["fondeo_externas"], Json::parse(R"([{"mercado": "EURUSD", "tf": "1h", "lado": -1, "origen": "MetaTrader",
      "ciegas": {"ops": 3}, "nota": null, "reglas": null, "id": "X1"}])"));

  // An entry written without "reserva" cannot be summed up: no reply, and the next poll tries again.
  banco(R"([{"id": "G1", "examen": null}])");
  EXPECT_THROW(texto(), comun::ErrorPy);
  banco(R"([{"id": "G1", "examen": null, "reserva": null}])");
  EXPECT_EQ(poll()["banco"].size(), 1u);
}

TEST_F(RespuestaEstado, BancoReescritoSeResumeEntradaPorEntrada) {
  const std::string g1 = R"({"id": "G1", "curva": [1.0, [2], "]"], "reglas": {"entrada": "\"curva\": [3]"},
                             "examen": null, "reserva": null})";
  const std::string g2 = R"({"id": "G2", "examen": {"aprobado": false}, "reserva": null})";
  banco("[" + g1 + ", " + g2 + "]");
  Json r = poll()["banco"];
  ASSERT_EQ(r.size(), 2u);
  EXPECT_EQ(r[0]["reglas"]["entrada"], "\"curva\": [3]");
  EXPECT_EQ(r[1]["examen"], false);

  // A new curve for G1 and a new exam for G2: G2 is summed up again.
  std::string g1_nueva = g1;
  g1_nueva.replace(g1_nueva.find("1.0"), 3, "7.5");
  banco("[" + g1_nueva + ",\n" + R"({"id": "G2", "examen": {"aprobado": true}, "reserva": null})" + "]");
  r = poll()["banco"];
  EXPECT_EQ(r[1]["examen"], true);
  EXPECT_EQ(r[0]["id"], "G1");
  // New results reach every entry.
  resultados(R"({"G1": {"reserva": {"aprobada": true}}})");
  EXPECT_EQ(poll()["banco"][0]["reserva"], true);
  // One entry that does not parse makes the bank a damaged one, shown empty.
  banco("[" + g1 + R"(, {"id": "G2", "examen": nul})" + "]");
  EXPECT_EQ(poll()["banco"], Json::array());
  banco("[" + g1 + "] x");
  EXPECT_EQ(poll()["banco"], Json::array());
}

TEST(BancoTexto, ElementosYCurvas) {
  using V = std::vector<std::string_view>;
  EXPECT_EQ(servidor::elementos_lista(" [ ] "), V{});
  EXPECT_EQ(servidor::elementos_lista(R"( [ 1 , {"a": [1, "]"]}, "x\"]" ,null] )"),
            (V{"1", R"({"a": [1, "]"]})", R"("x\"]")", "null"}));
  for (const char* malo : {"", "{}", "[1,]", "[1", "[1] x", "[,1]", "[1 2]", R"(["a)"})
    EXPECT_FALSE(servidor::elementos_lista(malo).has_value()) << malo;
  // Only the curve of the map at the level given, and only when it is a list.
  EXPECT_EQ(servidor::sin_curvas(R"({"curva": [1, [2, "]"]], "x": {"curva": [3]}, "y": "\"curva\": [4]"})", 1),
            R"({"curva": null, "x": {"curva": [3]}, "y": "\"curva\": [4]"})");
  EXPECT_EQ(servidor::sin_curvas(R"([{"curva": [1]}, {"curva" : 5}])", 2), R"([{"curva": null}, {"curva" : 5}])");
}

// ---------------------------------------------------------------------------
// The archive tail.

std::string linea_archivada(int i, const std::string& relleno) {
  Json ex{{"aprobado", false}, {"hora", "h" + std::to_string(i)},
          {"criterios", Json::parse(R"([["30 operaciones a ciegas", true], ["+10 %/año", false]])")}};
  return comun::dumps_utf8(Json{{"id", "G" + std::to_string(i)}, {"relleno", relleno}, {"examen", ex}}) + "\n";
}

TEST_F(RespuestaEstado, ArchivoDeUnMegaSoloLaColaYTreintaComoMucho) {
  const fs::path archivo = generador::_arch().first;
  // Long lines, then 40 short ones: the last 120,000 bytes cut a long line.
  std::string t;
  int i = 0;
  while (t.size() < 1'000'000 - 40 * 200) t += linea_archivada(i++, std::string(9000, 'x'));
  const int primera_corta = i;
  for (int k = 0; k < 40; ++k) t += linea_archivada(i++, "y");
  // One damaged line, one with bytes that are not UTF-8, one without exam.
  t += "{roto\n";
  t += std::string(R"({"id": "G)") + '\xff' + std::to_string(i++) + R"(", "examen": null})" + "\n";
  pruebas::escribir(archivo, t);

  Json r = poll()["archivadas"];
  ASSERT_EQ(r.size(), 29u);  // 30 lines, the damaged one skipped
  EXPECT_EQ(r[0]["id"], "G" + std::to_string(i - 29));
  EXPECT_EQ(r[0]["hora"], "h" + std::to_string(i - 29));
  EXPECT_EQ(r[0]["falla"], Json::parse(R"(["+10 %/año"])"));
  EXPECT_EQ(r.back(), Json::parse(R"({"id": "G)" + std::to_string(i - 1) + R"(", "hora": null, "falla": []})"));

  // With room for every line of the window: the line the window cuts is not there.
  Json todas = servidor::archivadas_recientes(archivo, 1000);
  size_t inicio = t.size() - servidor::COLA_ARCHIVO;
  size_t primera_entera = t.find('\n', inicio) + 1;
  Json esperada = comun::loads(t.substr(primera_entera, t.find('\n', primera_entera) - primera_entera));
  ASSERT_FALSE(todas.empty());
  EXPECT_EQ(todas[0]["id"], esperada["id"]);
  EXPECT_LT(std::stoi(todas[0]["id"].get<std::string>().substr(1)), primera_corta);
  EXPECT_EQ(todas.back()["id"], r.back()["id"]);
}

// Files opened in the watched folders while `f` runs (inotify IN_OPEN).
std::vector<std::string> abiertos(const std::vector<fs::path>& carpetas, const std::function<void()>& f) {
  int fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  EXPECT_GE(fd, 0);
  for (const auto& c : carpetas) EXPECT_GE(inotify_add_watch(fd, c.c_str(), IN_OPEN), 0);
  f();
  std::vector<std::string> nombres;
  alignas(inotify_event) char buf[65536];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n <= 0) break;
    for (char* p = buf; p < buf + n;) {
      auto* ev = reinterpret_cast<inotify_event*>(p);
      nombres.push_back(ev->len ? ev->name : "(carpeta)");
      p += sizeof(inotify_event) + ev->len;
    }
  }
  ::close(fd);
  std::sort(nombres.begin(), nombres.end());
  nombres.erase(std::unique(nombres.begin(), nombres.end()), nombres.end());
  return nombres;
}

TEST_F(RespuestaEstado, SinCambiosNoSeAbreNingunArchivo) {
  banco(R"([{"id": "G1", "examen": null, "reserva": null}])");
  resultados(R"({"G1": {"examen": {"aprobado": true}}})");
  pruebas::escribir(generador::ESTADO(), R"({"gen": 3})");
  pruebas::escribir(generador::CONFIG(), R"({"poblacion": 50})");
  pruebas::escribir(generador::_arch().first, linea_archivada(1, ""));
  pruebas::escribir(rutas::USUARIO() / "lote_robustez.json", "[1]");
  pruebas::escribir(rutas::USUARIO() / "descarga.json", R"({"en_marcha": false})");
  rutas::guardar_ajustes(Json{{"capital", 5000.0}});
  pruebas::escribir(servidor::estado().EXTERNAS, R"({"X1": {}})");
  const std::vector<fs::path> carpetas{rutas::USUARIO(), generador::BASE()};

  std::string primera;
  EXPECT_FALSE(abiertos(carpetas, [&] { primera = texto(); }).empty());
  std::string segunda;
  EXPECT_EQ(abiertos(carpetas, [&] { segunda = texto(); }), std::vector<std::string>{});
  EXPECT_EQ(segunda, primera);
  const Json r = comun::loads(segunda);
  EXPECT_EQ(r["config"]["poblacion"], 50);
  EXPECT_EQ(r["lote"], Json::parse("[1]"));
  EXPECT_EQ(r["ajustes"]["capital"], 5000.0);

  // A new bank is read with the results it is merged with; an appended archive line is read.
  banco(R"([{"id": "G1", "examen": null, "reserva": null}, {"id": "G2", "examen": null, "reserva": null}])");
  comun::anexar_linea(generador::_arch().first, linea_archivada(2, "").substr(0, linea_archivada(2, "").size() - 1));
  Json tercera;
  EXPECT_EQ(abiertos(carpetas, [&] { tercera = poll(); }),
            (std::vector<std::string>{"archivo_suspendidas.jsonl", "banco.json", "resultados.json"}));
  EXPECT_EQ(tercera["banco"].size(), 2u);
  EXPECT_EQ(tercera["banco"][0]["examen"], true);
  EXPECT_EQ(tercera["archivadas"].size(), 2u);
}

// The browser sends the stamp of the bank it holds: an unchanged bank, even
// rewritten with the same bytes, goes as null; a change of a summary moves
// the stamp and sends only the changed summaries, with the places of the
// others in the browser's list; a stamp the server no longer keeps gets the
// whole bank. Without a stamp the reply has its 24 keys.
TEST_F(RespuestaEstado, ElSelloDelBancoAhorraElBancoQueNoCambio) {
  const std::string lista = R"([{"id": "G1", "nota": 1.5, "examen": null, "reserva": null},
                                {"id": "G2", "examen": {"aprobado": false}, "reserva": null}])";
  banco(lista);
  const auto con = [&](const std::string& sello) { return comun::loads(servidor::respuesta_estado(servicios_, cache_, sello)); };
  const Json primera = con("0");
  ASSERT_EQ(primera.size(), 25u);
  ASSERT_EQ(primera["banco"].size(), 2u);
  const std::string sello = primera["banco_sello"];
  EXPECT_EQ(sello, servidor::sello_texto(servidor::http::json(primera["banco"])));
  EXPECT_EQ(sello.size(), 16u);

  banco(lista);  // the generator writes the same bank again
  const Json igual = con(sello);
  EXPECT_TRUE(igual["banco"].is_null());
  EXPECT_EQ(igual["banco_sello"], sello);
  EXPECT_EQ(poll().size(), 24u);
  EXPECT_EQ(poll()["banco"].size(), 2u);

  // A new result of G2 changes its marks and a new G3 comes first: the stamp
  // moves, and only their summaries travel.
  banco(R"([{"id": "G3", "examen": null, "reserva": null}, )" + lista.substr(1));
  resultados(R"({"G2": {"examen": {"aprobado": true}}})");
  const Json otra = con(sello);
  EXPECT_NE(otra["banco_sello"], sello);
  EXPECT_TRUE(otra["banco"].is_null());
  const Json& cambios = otra["banco_cambios"];
  ASSERT_EQ(cambios.size(), 3u);
  EXPECT_EQ(cambios[0]["id"], "G3");
  EXPECT_EQ(cambios[1], 0);
  EXPECT_EQ(cambios[2]["examen"], true);
  const Json entera = con("0");
  EXPECT_EQ(entera["banco"], Json::array({cambios[0], primera["banco"][0], cambios[2]}));
  EXPECT_EQ(entera["banco_sello"], otra["banco_sello"]);
  EXPECT_FALSE(entera.contains("banco_cambios"));
  EXPECT_TRUE(con(otra["banco_sello"])["banco"].is_null());
  EXPECT_FALSE(con(otra["banco_sello"]).contains("banco_cambios"));

  // Of many versions only the last ones are kept.
  for (int k = 0; k < static_cast<int>(servidor::CacheEstado::VERSIONES_BANCO); ++k) {
    banco(R"([{"id": "G1", "nota": )" + std::to_string(k) + R"(, "examen": null, "reserva": null}])");
    con("0");
  }
  EXPECT_EQ(con(sello)["banco"].size(), 1u);
}

TEST(CambiosBanco, IndicesDeLoQueSeguiaYResumenesNuevos) {
  EXPECT_EQ(servidor::cambios_banco(R"([{"a": 1}, {"b": [2]}])", R"([{"b": [2]}, {"c": 3}, {"a": 1}])"),
            R"([1, {"c": 3}, 0])");
  EXPECT_EQ(servidor::cambios_banco("[]", R"([{"a": 1}])"), R"([{"a": 1}])");
  EXPECT_EQ(servidor::cambios_banco(R"([{"a": 1}])", "[]"), "[]");
  EXPECT_EQ(servidor::cambios_banco("{}", "[]"), std::nullopt);
}

TEST(RespuestaEstadoHttp, LaRutaDaElEstadoEnUtf8) {
  ServidorDePrueba srv;
  pruebas::escribir(generador::BANCO(), R"([{"id": "G1", "reglas": {"entrada": "Cruce al alza"}, "examen": null,
      "reserva": null, "mercado": "Índice"}])");
  auto r = srv.get("/api/estado?x=1");
  EXPECT_EQ(r.estado, 200);
  EXPECT_EQ(r.cabecera("Content-Type"), "application/json; charset=utf-8");
  EXPECT_EQ(r.cuerpo.rfind("{\"estado\": {}, \"en_marcha\": false", 0), 0u) << r.cuerpo.substr(0, 80);
  EXPECT_NE(r.cuerpo.find("\"mercado\": \"Índice\""), std::string::npos);
  const std::string sello = comun::loads(srv.get("/api/estado?banco=0").cuerpo).at("banco_sello");
  EXPECT_TRUE(comun::loads(srv.get("/api/estado?banco=" + sello).cuerpo).at("banco").is_null());
  EXPECT_EQ(srv.get("/api/estado/").estado, 404);
  // Entries that are no strategy are left out, and reported once: the status still goes out.
  testing::internal::CaptureStderr();
  for (int i = 0; i < 2; ++i) {
    pruebas::escribir(generador::BANCO(), R"([7, {"id": "G1", "examen": null, "reserva": null}, "x", [1], null])");
    r = srv.get("/api/estado");
    ASSERT_EQ(r.estado, 200);
    const Json banco = comun::loads(r.cuerpo)["banco"];
    ASSERT_EQ(banco.size(), 1u) << banco;
    EXPECT_EQ(banco[0]["id"], "G1");
  }
  const std::string avisos = testing::internal::GetCapturedStderr();
  EXPECT_EQ(avisos, "trivela: el banco tiene una entrada que no es una estrategia y no se muestra: 7\n"
                    "trivela: el banco tiene una entrada que no es una estrategia y no se muestra: \"x\"\n"
                    "trivela: el banco tiene una entrada que no es una estrategia y no se muestra: [1]\n"
                    "trivela: el banco tiene una entrada que no es una estrategia y no se muestra: null\n");
  // A bank that cannot be summed up ends the request without a reply; the server goes on.
  pruebas::escribir(generador::BANCO(), R"([{"mercado": "sin id"}])");
  EXPECT_EQ(srv.get("/api/estado").estado, 0);
  EXPECT_EQ(srv.get("/api/catalogo").estado, 200);
}

}  // namespace
