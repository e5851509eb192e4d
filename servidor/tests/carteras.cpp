// Portfolios from the interface: the request that "cartera_construir" writes,
// the one-build rule, the listing, one saved result and the candidates, on the
// real server with task records standing for the portfolio task.
#include <algorithm>
#include <ctime>
#include <regex>
#include <thread>

#include "cartera/cartera.hpp"
#include "generador/generador.hpp"
#include "servidor/acciones/carteras.hpp"
#include "servidor/estado/carteras.hpp"
#include "servidor/tests/usuario.hpp"

using namespace prueba_servidor;

namespace {

fs::path archivo(const std::string& nombre) { return rutas::CARTERAS() / nombre; }

Json construir(ServidorDePrueba& srv, const Json& peticion, const std::string& nombre = "p") {
  return accion(srv, {{"accion", "cartera_construir"}, {"nombre", nombre}, {"peticion", peticion}});
}

// The reply to an accepted build, where `n` is the cleaned name and not the one the user typed.
std::string en_marcha(const std::string& n) {
  return "Construyendo la cartera «" + n + "»: unos segundos (la primera vez, hasta un par de minutos).";
}

// A result file whose modification time is `t` seconds after a fixed moment.
void resultado(const std::string& archivo_, const std::string& texto, int t) {
  pruebas::escribir(archivo(archivo_), texto);
  // Explicit times make the order by age independent of how fast the files are written; a larger
  // `t` is a newer result.
  fs::last_write_time(archivo(archivo_), fs::file_time_type() + std::chrono::hours(480000) + std::chrono::seconds(t));
}

}  // namespace

// Each case sends one request and expects either the exact request file handed to the task or a
// refusal that leaves no file and launches nothing.
TEST(CarteraConstruir, PeticionEscritaYRechazos) {
  ServidorDePrueba srv;
  // The lower-case id is deliberate: in the written request it appears as G12.
  const Json dos = Json::array({"g12", "G13"});
  const std::string numero = "Algún número no es válido.";
  struct Caso {
    Json peticion;
    std::string esperada;  // the request file, or the refusal
  };
  // Ids need a G followed by digits, so "X1", 15, "G" and "G1a" drop out. max_n is held between 2
  // and 10: 25 gives 10 and 1 gives 2, while 0 counts as not given and yields 4. The number 7.9 is
  // cut to 7, but the text "7.5" is refused. max_corr is held between -1 and 1, and "nan" ends as
  // 1.0.
  const std::vector<Caso> casos = {
      {{{"ids", {"g12", "G0013", "X1", 15, "G", "G1a"}}},
       R"({"ids": ["G12", "G0013"], "max_n": 4, "max_corr": 0.5, "objetivo": "sharpe", "pesos": "iguales", "obligatorias": []})"},
      {{{"ids", dos}, {"max_n", "7"}, {"max_corr", 2}, {"objetivo", "ret_dd"}, {"pesos", "volatilidad"}},
       R"({"ids": ["G12", "G13"], "max_n": 7, "max_corr": 1.0, "objetivo": "ret_dd", "pesos": "volatilidad", "obligatorias": []})"},
      {{{"ids", dos}, {"max_n", 25}, {"max_corr", -3}, {"objetivo", "Sharpe"}, {"pesos", "Volatilidad"}},
       R"({"ids": ["G12", "G13"], "max_n": 10, "max_corr": -1.0, "objetivo": "sharpe", "pesos": "iguales", "obligatorias": []})"},
      {{{"ids", dos}, {"max_n", 1}, {"max_corr", 0}, {"obligatorias", {"g12", "G13", "G13", "G99"}}},
       R"({"ids": ["G12", "G13"], "max_n": 2, "max_corr": 0.0, "objetivo": "sharpe", "pesos": "iguales", "obligatorias": ["G13", "G13"]})"},
      {{{"ids", dos}, {"max_n", 0}, {"max_corr", "0.3"}},
       R"({"ids": ["G12", "G13"], "max_n": 4, "max_corr": 0.3, "objetivo": "sharpe", "pesos": "iguales", "obligatorias": []})"},
      {{{"ids", dos}, {"max_n", 7.9}, {"max_corr", "nan"}},
       R"({"ids": ["G12", "G13"], "max_n": 7, "max_corr": 1.0, "objetivo": "sharpe", "pesos": "iguales", "obligatorias": []})"},
      {{{"ids", dos}, {"max_n", "7.5"}}, numero},
      {{{"ids", dos}, {"max_corr", nullptr}}, numero},
      {{{"ids", dos}, {"max_corr", "alto"}}, numero},
      {{{"ids", dos}, {"obligatorias", 5}}, numero},
      {{{"ids", {"g12", "x"}}, {"max_n", "7.5"}}, "Elige al menos dos estrategias."},
      {Json::object(), "Elige al menos dos estrategias."},
  };
  // Two more rules show in the cases. Required ids are compared as typed with the cleaned list, so
  // "g12" and the unlisted G99 vanish while a repeated G13 stays twice. The objective and weights
  // are case-sensitive, so "Sharpe" and "Volatilidad" fall back to the defaults. Too few
  // strategies are reported before a bad number.
  for (const auto& c : casos) {
    // Without this, the file of an earlier accepted case could pass for one written by a refused
    // case.
    fs::remove(archivo("p.peticion.json"));
    srv.falsos().lanzadas.clear();
    const Json r = construir(srv, c.peticion);
    // An expected text that does not open with a brace is a refusal message, not a request file.
    if (!c.esperada.starts_with("{")) {
      EXPECT_EQ(r, par(false, c.esperada)) << c.peticion;
      EXPECT_FALSE(fs::exists(archivo("p.peticion.json")));
      EXPECT_TRUE(srv.falsos().lanzadas.empty());
      continue;
    }
    EXPECT_EQ(r, par(true, en_marcha("p"))) << c.peticion;
    EXPECT_EQ(pruebas::leer(archivo("p.peticion.json")), c.esperada);
    // The task gets two paths: the request it reads and the result file it is to write.
    EXPECT_EQ(srv.falsos().lanzadas, std::vector<std::string>{"cartera cartera " + archivo("p.peticion.json").string() +
                                                              " " + archivo("p.json").string()});
  }
  // A request or an id list of a kind that cannot be read is an error.
  for (const Json& p : {Json(5), Json{{"ids", 12}}}) {
    const Json r = accion(srv, {{"accion", "cartera_construir"}, {"peticion", p}});
    EXPECT_TRUE(r["texto"].get<std::string>().starts_with("Error: TypeError: ")) << r;
  }
}

TEST(CarteraConstruir, NombreSinDarlo) {
  std::tm tm{};
  // Months count from 0, so 11 is December, and -1 leaves daylight saving time to the library. The
  // name built from this local time is day and month, then hour and minute: 1412_1955.
  tm.tm_year = 2026 - 1900, tm.tm_mon = 11, tm.tm_mday = 14, tm.tm_hour = 19, tm.tm_min = 55, tm.tm_isdst = -1;
  const double t = static_cast<double>(std::mktime(&tm));
  EXPECT_EQ(servidor::acciones::nombre_cartera(nullptr, t), "cartera_1412_1955");
  // Nothing usable is left of this name after cleaning, so it is treated like a missing one.
  EXPECT_EQ(servidor::acciones::nombre_cartera("  ¿?", t), "cartera_1412_1955");
  EXPECT_EQ(servidor::acciones::nombre_cartera("Mi Cartera", t), "mi_cartera");
}

// The rule of one build at a time rests on the task's record, so this test replaces the launch
// with one that writes it, and removes the record by hand when the build should count as finished.
TEST(CarteraLista, RecientesPrimeroEnMarchaYUnaCadaVez) {
  ServidorDePrueba srv([](servidor::OpcionesServidor& op) {
    // The start writes the task's record before it returns, as the real one does.
    op.servicios.tareas.lanzar = [](const std::string& clave, const std::string&, const std::vector<std::string>& args) {
      tarea_viva(clave, args);
    };
  });
  EXPECT_EQ(leer_ruta(srv, "/api/carteras"), (Json{{"lista", Json::array()}, {"en_marcha", Json::array()}}));
  // The times 1, 3 and 2 differ from the order of writing, so the list must come out as nueva,
  // rota, vieja. The extra key "x" is not passed on.
  resultado("vieja.json", R"({"hora": "01/12/2026 10:00", "ok": true, "texto": "t", "elegidas": ["G1"], "x": 1})", 1);
  resultado("nueva.json", R"({"ok": false, "texto": "Error: ValueError: x"})", 3);
  // Unreadable JSON still gets its row, with null in each field but the name, so the user can see
  // and delete it.
  resultado("rota.json", "{roto", 2);
  // These would come first, being newest, if the listing took them for results: a cache, a
  // request, a temporary file and a text file.
  for (const char* otro : {"series_cache.json", "nueva.peticion.json", "nueva.json.77.0.tmp", "notas.txt"})
    resultado(otro, "{}", 9);
  const Json esperada = {
      {"lista",
       {{{"nombre", "nueva"}, {"hora", nullptr}, {"ok", false}, {"texto", "Error: ValueError: x"}, {"elegidas", nullptr}},
        {{"nombre", "rota"}, {"hora", nullptr}, {"ok", nullptr}, {"texto", nullptr}, {"elegidas", nullptr}},
        {{"nombre", "vieja"}, {"hora", "01/12/2026 10:00"}, {"ok", true}, {"texto", "t"}, {"elegidas", {"G1"}}}}},
      {"en_marcha", Json::array()}};
  EXPECT_EQ(leer_ruta(srv, "/api/carteras"), esperada);
  // A file gone between the folder's listing and its reading is left out.
  EXPECT_EQ(servidor::filas_carteras(rutas::CARTERAS(), {"ida.json", "vieja.json"}), Json::array({esperada["lista"][2]}));

  // One build at a time, whatever its name; a too short choice is refused first.
  const Json dos = {{"ids", {"G1", "G2"}}};
  std::vector<std::thread> hilos;
  std::mutex m;
  std::vector<Json> respuestas;
  for (int i = 0; i < 6; ++i)
    hilos.emplace_back([&, i] {
      // The request is made outside the lock so that the six really overlap; the mutex guards just
      // the shared vector of replies.
      const Json r = construir(srv, dos, i % 2 ? "Mi Cartera" : "otra");
      std::lock_guard<std::mutex> g(m);
      respuestas.push_back(r);
    });
  for (auto& h : hilos) h.join();
  const int ok = static_cast<int>(std::count_if(respuestas.begin(), respuestas.end(), [](const Json& r) { return r["ok"] == true; }));
  EXPECT_EQ(ok, 1);
  for (const Json& r : respuestas) {
    if (r["ok"] == true) continue;
    EXPECT_EQ(r, par(false, "Ya se está construyendo una cartera: espera a que acabe."));
  }
  const Json lista = leer_ruta(srv, "/api/carteras");
  ASSERT_EQ(lista["en_marcha"].size(), 1u);
  const std::string n = lista["en_marcha"][0].get<std::string>();
  // Either name may win, depending on which thread arrived first; it is listed in its cleaned
  // form.
  EXPECT_TRUE(n == "mi_cartera" || n == "otra") << n;
  EXPECT_EQ(construir(srv, {{"ids", {"G1"}}}), par(false, "Elige al menos dos estrategias."));
  // Removing the record stands for the end of the build, which lets the next one start.
  sin_tarea("cartera");
  EXPECT_EQ(construir(srv, dos, "")["ok"], true);
  // An empty name gives the dated one, matched by pattern because the present time goes into it.
  EXPECT_TRUE(std::regex_match(leer_ruta(srv, "/api/carteras")["en_marcha"][0].get<std::string>(),
                               std::regex(R"(cartera_\d{4}_\d{4})")));
  sin_tarea("cartera");
}

TEST(CarteraLista, UnaGuardadaBorradoYCandidatas) {
  ServidorDePrueba srv;
  // NaN is not valid JSON for a browser, so the route has to send this field as null.
  const std::string texto = R"({"hora": "14/12/2026 19:55", "ok": true, "texto": "Cartera de 2", "elegidas": ["G1", "G2"], "v": NaN})";
  resultado("mi_cartera.json", texto, 1);
  resultado("mi_cartera.peticion.json", "{}", 1);
  // A real file outside the portfolios' folder: if a name with "../" were followed as a path, the
  // request below would return it instead of a 404.
  pruebas::escribir(rutas::USUARIO() / "x.json", R"({"fuera": true})");

  // The name in the address is cleaned like the one given when building, so "Mi Cartera" finds
  // mi_cartera.json.
  auto r = srv.get("/api/cartera?n=Mi%20Cartera");
  EXPECT_EQ(r.estado, 200);
  EXPECT_EQ(r.cuerpo, R"({"hora": "14/12/2026 19:55", "ok": true, "texto": "Cartera de 2", "elegidas": ["G1", "G2"], "v": null})");
  for (const char* objetivo : {"/api/cartera?n=../x", "/api/cartera", "/api/cartera?n=nada", "/api/cartera?n=..%2F..%2F"}) {
    r = srv.get(objetivo);
    EXPECT_EQ(r.estado, 404) << objetivo;
    EXPECT_EQ(r.cuerpo, "{}") << objetivo;
  }

  // Deleting takes both the result and its request file.
  EXPECT_EQ(accion(srv, {{"accion", "cartera_borrar"}, {"nombre", "Mi Cartera"}}), par(true, "Cartera «mi_cartera» borrada."));
  EXPECT_FALSE(fs::exists(archivo("mi_cartera.json")));
  EXPECT_FALSE(fs::exists(archivo("mi_cartera.peticion.json")));
  // Deleting a name that has no files succeeds as well, so repeating the action does no harm.
  EXPECT_EQ(accion(srv, {{"accion", "cartera_borrar"}, {"nombre", "nada"}}), par(true, "Cartera «nada» borrada."));
  EXPECT_TRUE(fs::exists(rutas::USUARIO() / "x.json"));

  // The candidates are the builder's own list.
  EXPECT_EQ(srv.get("/api/candidatas").cuerpo, "[]");
  // Two strategies, of which one gets a passed exam in the results below and so is the single
  // candidate.
  generador::escribir(generador::BANCO(), Json::array({{{"id", "G00002"}, {"mercado", "Ñ"}, {"tf", "1h"}, {"lado", -1}},
                                                       {{"id", "G00001"}, {"mercado", "B"}, {"tf", "4h"}, {"lado", 1}}}));
  generador::escribir(generador::RESULTADOS(), {{"G00002", {{"examen", {{"aprobado", true}}}}}});
  Json esperada = Json::array();
  for (const auto& c : cartera::candidatas()) esperada.push_back(c.json());
  // Stops here if the builder's list is not the single one expected; otherwise two empty lists
  // would compare as equal and prove nothing.
  ASSERT_EQ(esperada.size(), 1u);
  EXPECT_EQ(leer_ruta(srv, "/api/candidatas"), esperada);
}
