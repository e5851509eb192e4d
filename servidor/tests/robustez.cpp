// Robustness runs from the interface through the real server: the action
// with the fake robustness task of the test launcher, the listing over
// fixture results and archives, the reports and the chart cache.
#include "servidor/estado/robustez.hpp"

#include <atomic>
#include <thread>

#include "generador/generador.hpp"
#include "pruebas/esperar.hpp"
#include "rutas/rutas.hpp"
#include "servidor/tests/ayuda.hpp"
#include "tareas/tareas.hpp"

using namespace prueba_servidor;

namespace {

// A result block with every key of a stored one.
Json bloque(const std::string& veredicto, const Json& matriz = nullptr) {
  // The order of the keys matters: the listing copies them into its rows, and one test compares
  // such a row as text.
  return Json{{"veredicto", veredicto}, {"hora", "01/12/2026 10:00"},
              {"wf", {{"pasa", true}}}, {"wfe", 0.7},
              {"matriz", matriz},       {"spp", 55},
              {"mc_ops", true},         {"mc_precios", false}};
}

// Waits until no robustness task is alive.
bool sin_robustez() { return pruebas::hasta([] { return !tareas::viva("robustez"); }); }

// The server, with the bank paths of this test's data folder and the task
// program of the tests (its fake "robustez" follows robustez_falsa.json).
struct ConTareas {
  // As a member, the server is destroyed after the destructor's body has run, so it still exists
  // during the wait there.
  ServidorDePrueba srv;
  ConTareas() {
    tareas::EJECUTABLE = pruebas::exe_trivela();
  }
  ~ConTareas() {
    // A failed ASSERT leaves a test early, perhaps with its task still running. Waiting here keeps
    // that task from reaching into the next test, where it would count as the one already in
    // progress.
    sin_robustez();
    // The path is a global that outlives this object, so it is cleared once the wait is over.
    tareas::EJECUTABLE.clear();
  }
};

}  // namespace

TEST(RobustezServidor, AccionProArrancaLaTareaConSuInforme) {
  ConTareas c;
  auto& srv = c.srv;
  // The fake task gets a block for G00012 and no other id, which is what makes the later run of
  // G00099 end in "No encuentro".
  pruebas::escribir(rutas::USUARIO() / "robustez_falsa.json",
                    comun::dumps(Json{{"bloques", {{"G00012", bloque("ROBUSTA")}}}}));
  const std::string mal = "Escribe un ID válido, por ejemplo G00012.";
  // The id has to be a G followed by digits and nothing else. A missing or null id gets the same
  // reply as a malformed one.
  for (const Json& p : {Json{{"accion", "pro"}}, Json{{"accion", "pro"}, {"id", "G"}},
                        Json{{"accion", "pro"}, {"id", "G12a"}}, Json{{"accion", "pro"}, {"id", "X12"}},
                        Json{{"accion", "pro"}, {"id", "G1/../x"}}, Json{{"accion", "pro"}, {"id", nullptr}}})
    EXPECT_EQ(accion(srv, p), par(false, mal)) << p;
  // This has to come before the first accepted run: it shows that a refused id leaves no report
  // file behind.
  EXPECT_TRUE(fs::is_empty(rutas::ROBUSTEZ()));

  // A full run: the id trimmed and upper-cased; the task's output is the report.
  EXPECT_EQ(accion(srv, {{"accion", "pro"}, {"id", " g00012 "}}),
            par(true, "Robustez profesional de G00012 en marcha: el informe se va escribiendo en la vista Robustez (completa, con la matriz: tarda más que la rápida)."));
  // The reply arrives when the task is launched, not when it ends, so the report and the stored
  // result can be read only after this wait.
  ASSERT_TRUE(sin_robustez());
  EXPECT_EQ(pruebas::leer(rutas::ROBUSTEZ() / "G00012.txt"), "robustez falsa G00012 completa\n");
  EXPECT_EQ(comun::leer_json_o(generador::RESULTADOS(), Json())["G00012"]["pro"], bloque("ROBUSTA"));

  // A quick run empties an old report; its errors go to the report too.
  pruebas::escribir(rutas::ROBUSTEZ() / "G00099_rapida.txt", std::string(5000, 'x'));
  EXPECT_EQ(accion(srv, {{"accion", "pro"}, {"id", "G00099"}, {"rapido", 1}}),
            par(true, "Robustez profesional de G00099 en marcha: el informe se va escribiendo en la vista Robustez (rápida, sin matriz)."));
  ASSERT_TRUE(sin_robustez());
  EXPECT_EQ(pruebas::leer(rutas::ROBUSTEZ() / "G00099_rapida.txt"),
            "robustez falsa G00099 rapido\nNo encuentro G00099\n");
  // Quick runs write to a name of their own, so they neither create nor replace the full report of
  // the same id.
  EXPECT_FALSE(fs::exists(rutas::ROBUSTEZ() / "G00099.txt"));
}

TEST(RobustezServidor, UnaSolaTareaAunqueLleguenVariasALaVez) {
  ConTareas c;
  auto& srv = c.srv;
  // The task that starts is held until the test has seen it run.
  const fs::path suelta = rutas::USUARIO() / "suelta";
  // Without the hold, a fast task could end before the last request arrives, and a second launch
  // would then be correct.
  pruebas::escribir(rutas::USUARIO() / "robustez_falsa.json",
                    comun::dumps(Json{{"bloques", Json::object()}, {"esperar", suelta.string()}}));
  // The vector has its final size before the threads start and each one writes its own element, so
  // no lock is needed.
  std::vector<Json> respuestas(6);
  std::vector<std::thread> hilos;
  for (size_t i = 0; i < respuestas.size(); ++i)
    hilos.emplace_back([&, i] {
      respuestas[i] = accion(srv, {{"accion", "pro"}, {"id", "G" + std::to_string(20 + i)}, {"rapido", true}});
    });
  for (auto& h : hilos) h.join();
  std::string lanzada;
  // The accepted reply begins "Robustez profesional de ", which is 24 characters, and the ids go
  // from G20 to G25, so the three characters from position 24 are the id that started.
  for (const auto& r : respuestas)
    if (r["ok"] == true) lanzada = r["texto"].get<std::string>().substr(24, 3);
  ASSERT_EQ(lanzada.size(), 3u);
  // Each refused request must name the id that won, whichever thread that was, so the expected
  // text is built from the accepted reply.
  for (const auto& r : respuestas)
    if (r["ok"] == false) {
      EXPECT_EQ(r, par(false, "Ya hay una robustez en curso (" + lanzada + "). Solo una a la vez."));
    }
  // The loop above would keep just the last accepted id if there were several, so the count is
  // checked apart.
  EXPECT_EQ(std::count_if(respuestas.begin(), respuestas.end(), [](const Json& r) { return r["ok"] == true; }), 1);
  // While it runs, the listing names it.
  EXPECT_EQ(comun::loads(srv.get("/api/pro").cuerpo)["en_marcha"], lanzada);
  // Creating the file releases the task. It must come before the wait, which would otherwise have
  // nothing to wait for.
  pruebas::escribir(suelta, "");
  ASSERT_TRUE(sin_robustez());
  EXPECT_EQ(comun::loads(srv.get("/api/pro").cuerpo)["en_marcha"], nullptr);
}

TEST(RobustezServidor, ListadoOrdenadoConBancoYArchivos) {
  ServidorDePrueba srv;
  // G00005 has no "tf" here, and its row must show null for it instead of being left out.
  pruebas::escribir(generador::BANCO(), comun::dumps(Json::array({
                                            {{"id", "G00001"}, {"mercado", "EURUSD"}, {"tf", "1h"}},
                                            {{"id", "G00002"}, {"mercado", "US500"}, {"tf", "4h"}},
                                            {{"id", "G00005"}, {"mercado", "GBPUSD"}},
                                        })));
  // The first archive wins; a damaged line (half appended) is skipped.
  pruebas::escribir(generador::BASE() / generador::ARCHIVO_PROBADAS,
                    "{\"id\": \"G00008\", \"padre\": \"G00003\"}\n{\"id\": \"G00003\", \"mercado\": \n"
                    "{\"id\": \"G00003\", \"mercado\": \"XAUUSD\", \"tf\": \"1d\"}\n");
  // G00003 appears again with another market, which must lose to the XAUUSD of the first archive.
  // G00004 exists only here, so finding it also shows that lines ending in CRLF are read.
  pruebas::escribir(generador::BASE() / generador::ARCHIVO_SUSPENDIDAS,
                    "{\"id\": \"G00003\", \"mercado\": \"OTRO\"}\r\n{\"id\": \"G00004\", \"mercado\": \"BTCUSD\", "
                    "\"tf\": \"15m\"}\r\n");
  // The results are stored out of order on purpose, so the order expected below can come only from
  // the listing.
  Json res = Json::object();
  res["G00009"] = {{"pro", bloque("FRÁGIL", 3)}};
  res["G00005"] = {{"pro_rapida", bloque("ORIENTATIVA")}};
  // With both blocks present the full one gives the row, so the verdict is DUDOSA and not the
  // quick one. The "montar" column comes from the separate "robustez" verdict.
  res["G00002"] = {
      {"pro_rapida", bloque("ORIENTATIVA")}, {"pro", bloque("DUDOSA", 2)}, {"robustez", {{"veredicto", "MONTAR"}}}};
  // An empty block counts as no run at all: G00007 has no row below.
  res["G00007"] = {{"examen", {{"aprobado", true}}}, {"pro", Json::object()}};
  res["G00004"] = {{"pro_rapida", bloque("DUDOSA")}};
  res["G00003"] = {{"pro", bloque("ROBUSTA", 1)}};
  res["G00001"] = {{"pro", bloque("ROBUSTA", 1)}, {"robustez", nullptr}};
  pruebas::escribir(generador::RESULTADOS(), comun::dumps(res));
  // A report counts only if it is of the same kind as the row. G00002 and G00009 are listed by
  // their full runs but have just a quick report, so their "informe" is false.
  for (const char* f : {"G00001.txt", "G00002_rapida.txt", "G00004_rapida.txt", "G00009_rapida.txt"})
    pruebas::escribir(rutas::ROBUSTEZ() / f, "x");

  auto r = srv.get("/api/pro");
  ASSERT_EQ(r.estado, 200);
  Json pro = comun::loads(r.cuerpo);
  struct Fila {
    std::string id, veredicto;
    Json mercado, tf, montar;
    bool rapida, informe;
  };
  // ROBUSTA comes first, then DUDOSA, then the quick runs, with FRÁGIL last; the two ROBUSTA rows
  // go by id. A quick ORIENTATIVA is shown as "sin fallos", while a quick DUDOSA keeps its word
  // after the prefix. G00009 is in neither the bank nor the archives, and it is still listed, with
  // null market and timeframe.
  const std::vector<Fila> esperadas = {
      {"G00001", "ROBUSTA", "EURUSD", "1h", nullptr, false, true},
      {"G00003", "ROBUSTA", "XAUUSD", "1d", nullptr, false, false},
      {"G00002", "DUDOSA", "US500", "4h", "MONTAR", false, false},
      {"G00004", "RÁPIDA · DUDOSA", "BTCUSD", "15m", nullptr, true, true},
      {"G00005", "RÁPIDA · sin fallos", "GBPUSD", nullptr, nullptr, true, false},
      {"G00009", "FRÁGIL", nullptr, nullptr, nullptr, false, false},
  };
  ASSERT_EQ(pro["lista"].size(), esperadas.size()) << r.cuerpo;
  for (size_t i = 0; i < esperadas.size(); ++i) {
    const auto& e = esperadas[i];
    const Json& f = pro["lista"][i];
    SCOPED_TRACE(e.id);
    EXPECT_EQ(f["id"], e.id);
    EXPECT_EQ(f["veredicto"], e.veredicto);
    EXPECT_EQ(f["mercado"], e.mercado);
    EXPECT_EQ(f["tf"], e.tf);
    EXPECT_EQ(f["montar"], e.montar);
    EXPECT_EQ(f["rapida"], e.rapida);
    EXPECT_EQ(f["informe"], e.informe);
  }
  // Keys in order: the row's own, the block's, then its marks.
  EXPECT_EQ(comun::dumps_utf8(pro["lista"][4]),
            R"({"id": "G00005", "mercado": "GBPUSD", "tf": null, "veredicto": "RÁPIDA · sin fallos", )"
            R"("hora": "01/12/2026 10:00", "wf": {"pasa": true}, "wfe": 0.7, "matriz": null, "spp": 55, )"
            R"("mc_ops": true, "mc_precios": false, "montar": null, "rapida": true, "informe": false})");
  EXPECT_EQ(pro["en_marcha"], nullptr);
  EXPECT_EQ(pro["activos"], Json::array());
  // The last 36 characters are exactly the expected ending, which fixes that both keys follow the
  // list, in this order.
  EXPECT_EQ(r.cuerpo.substr(r.cuerpo.size() - 36), R"(], "en_marcha": null, "activos": []})");

  // Nothing stored: an empty list.
  fs::remove(generador::RESULTADOS());
  EXPECT_EQ(srv.get("/api/pro").cuerpo, R"({"lista": [], "en_marcha": null, "activos": []})");
}

TEST(RobustezServidor, InformeDeUnaPrueba) {
  ServidorDePrueba srv;
  const fs::path dir = rutas::ROBUSTEZ();
  // G00001 has both reports and the full one is served; G00002 has only the quick one, which is
  // used in its place. The mixed line ends here must all come out as \n.
  pruebas::escribir(dir / "G00001.txt", "completa\r\nfin\rya");
  pruebas::escribir(dir / "G00001_rapida.txt", "rapida");
  pruebas::escribir(dir / "G00002_rapida.txt", "solo rápida \xff!");
  // Files where a path made of the id would lead.
  pruebas::escribir(dir / "x.txt", "fuera");
  // The folder has to exist for "G1/../x" to resolve to x.txt. With the targets in place, a 404
  // comes from the id being refused and not from a missing file.
  fs::create_directories(dir / "G1");
  pruebas::escribir(rutas::USUARIO() / "G1.txt", "fuera");

  const std::string sin = R"({"texto": "Sin informe."})";
  struct Caso {
    std::string consulta;
    int estado;
    std::string cuerpo;
  };
  // This route takes the id as it is: "g00001" gets a 404, although the action "pro" would
  // upper-case it.
  const std::vector<Caso> casos = {
      {"?id=G00001", 200, R"({"texto": "completa\nfin\nya"})"},
      {"?id=G00002", 200, R"({"texto": "solo rápida �!"})"},
      {"?id=g00001", 404, sin},
      {"?id=+G00001", 404, sin},
      {"?id=G00003", 404, sin},
      {"?id=G1/../x", 404, sin},
      {"?id=../G1", 404, sin},
      {"?id=", 404, sin},
      {"", 404, sin},
  };
  for (const auto& c : casos) {
    auto r = srv.get("/api/pro_informe" + c.consulta);
    EXPECT_EQ(r.estado, c.estado) << c.consulta;
    EXPECT_EQ(r.cuerpo, c.cuerpo) << c.consulta;
  }

  // 70,000 characters: the last 60,000 of them, counted after decoding. Each
  // fragment below is one character once read.
  const std::vector<std::pair<std::string, std::string>> piezas = {
      {"é", "é"}, {"€", "€"}, {"😀", "😀"}, {"\r\n", "\\n"}, {"\r", "\\n"}, {"\xff", "�"}, {"a", "a"}, {"\"", "\\\""}};
  std::string archivo, esperado;
  for (int i = 0; i < 10000; ++i) archivo += "😀";
  // The kept part is 7,500 rounds of the eight fragments. A round takes 15 bytes in the file, so
  // it fills 112,500 bytes, and a limit counted in bytes would cut elsewhere. The 10,000 emoji in
  // front are exactly what must be dropped; "\r\n" counts as one character because line ends are
  // converted before counting.
  for (int i = 0; i < 60000; ++i) {
    archivo += piezas[i % piezas.size()].first;
    esperado += piezas[i % piezas.size()].second;
  }
  pruebas::escribir(dir / "G00005.txt", archivo);
  EXPECT_EQ(srv.get("/api/pro_informe?id=G00005").cuerpo, R"({"texto": ")" + esperado + R"("})");
}

TEST(RobustezServidor, MontecarloGuardadoDiezMinutos) {
  // Both are atomic because the server may call the hooks from its own threads while the test
  // reads and changes them. They are declared before the server so that they outlive it.
  std::atomic<double> reloj{1000};
  std::atomic<int> llamadas{0};
  ServidorDePrueba srv([&](servidor::OpcionesServidor& op) {
    op.servicios.robustez.reloj = [&] { return reloj.load(); };
    op.servicios.robustez.montecarlo_visual = [&](const std::string& id) -> Json {
      // The number goes into the reply, so a repeated "n" shows that the stored answer was served
      // and nothing was calculated.
      int n = ++llamadas;
      if (id == "G00002") throw comun::ValueError("No encuentro " + id);
      if (id == "G00004") throw comun::ValueError(std::string(300, 'x'));
      return Json{{"ok", true}, {"id", id}, {"n", n}};
    };
  });
  auto pedir = [&](const std::string& id) { return srv.get("/api/montecarlo?id=" + id); };
  for (const char* id : {"X1", "", "G", "G1a", "+G1"}) {
    auto r = pedir(id);
    EXPECT_EQ(r.estado, 400) << id;
    EXPECT_EQ(r.cuerpo, R"({"ok": false, "texto": "ID no v\u00e1lido"})") << id;
  }
  // A malformed id is refused before the calculation is reached.
  EXPECT_EQ(llamadas, 0);

  const std::string fallo = R"({"ok": false, "texto": "No se pudo calcular: ValueError: No encuentro G00002"})";
  // The id is upper-cased before it is used as the key, so the request for "G00001" below finds
  // this answer.
  EXPECT_EQ(pedir("g00001").cuerpo, R"({"ok": true, "id": "G00001", "n": 1})");
  // At 1600 the answer is exactly 600 seconds old and still valid; half a second later it is
  // calculated again, which gives n = 3.
  reloj = reloj + 600;
  EXPECT_EQ(pedir("G00001").cuerpo, R"({"ok": true, "id": "G00001", "n": 1})");
  EXPECT_EQ(pedir("G00002").cuerpo, fallo);
  EXPECT_EQ(pedir("G00002").cuerpo, fallo);
  // Failures are stored too: four requests have led to two calculations, one for each id.
  EXPECT_EQ(llamadas, 2);
  reloj = reloj + 0.5;
  EXPECT_EQ(pedir("G00001").cuerpo, R"({"ok": true, "id": "G00001", "n": 3})");
  auto r = pedir("G00004");
  EXPECT_EQ(r.estado, 200);
  // The whole text is cut to 200 characters: 21 of "No se pudo calcular: ", 12 of "ValueError: "
  // and 167 of the message. A failed calculation still answers with status 200, while a malformed
  // id gets 400.
  EXPECT_EQ(comun::loads(r.cuerpo)["texto"], "No se pudo calcular: ValueError: " + std::string(167, 'x'));

  // The failure of G00002, stored at 1600, is past its life at 2200.5: the
  // next store drops it; the others stay.
  auto claves = [] {
    return servidor::estado().MC_CACHE.con([](const auto& m) {
      std::vector<std::string> v;
      for (const auto& [k, _] : m) v.push_back(k);
      return v;
    });
  };
  EXPECT_EQ(claves(), (std::vector<std::string>{"G00001", "G00002", "G00004"}));
  // G00001 and G00004 were stored at 1600.5, so they are exactly 600 seconds old now and survive,
  // while G00002 is at 600.5.
  reloj = 2200.5;
  EXPECT_EQ(pedir("G00006").cuerpo, R"({"ok": true, "id": "G00006", "n": 5})");
  // Checked before G00002 is asked for again, since that request stores its failure anew.
  EXPECT_EQ(claves(), (std::vector<std::string>{"G00001", "G00004", "G00006"}));
  EXPECT_EQ(pedir("G00002").cuerpo, fallo);
  // The sixth calculation is that of G00002, whose stored failure was gone.
  EXPECT_EQ(llamadas, 6);
}
