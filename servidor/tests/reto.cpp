// The trading journal from the interface: the entry "reto_anadir" stores for
// what the user typed, the replies, removal by id, and the file kept whole.
#include <regex>
#include <thread>

#include "servidor/tests/usuario.hpp"

using namespace prueba_servidor;

namespace {

fs::path reto() { return rutas::USUARIO() / "reto.json"; }

// The entry travels nested under "op", and the reply comes back as JSON that the tests compare
// with par(ok, text).
Json anadir(ServidorDePrueba& srv, const Json& op) { return accion(srv, {{"accion", "reto_anadir"}, {"op", op}}); }

// Rereads the file from disk, so it checks what was stored and not what the server replied. It
// relies on additions going to the end, and needs at least one entry in the file.
Json ultima() { return comun::loads(pruebas::leer(reto())).back(); }

}  // namespace

TEST(Reto, ApunteDeLoTecleado) {
  ServidorDePrueba srv;
  EXPECT_EQ(srv.get("/api/reto").cuerpo, "[]");
  // An empty entry: every key in order, texts empty, numbers null, emotion 3.
  EXPECT_EQ(anadir(srv, Json::object()), par(true, "Operación 1 de 20 guardada."));
  Json e = ultima();
  // The id differs from run to run, so it is read back and checked for its form alone, then placed
  // in the expected entry below.
  const std::string id = e["id"].get<std::string>();
  EXPECT_TRUE(std::regex_match(id, std::regex("[0-9a-f]{8}"))) << id;
  Json vacia = {{"fecha", ""}, {"activo", ""}, {"senal", ""},  {"lado", ""},         {"entrada", nullptr},
                {"stop", nullptr}, {"objetivo", nullptr}, {"salida", nullptr}, {"R", nullptr}, {"plan", ""},
                {"emocion", 3}, {"nota", ""}, {"estrategia", ""}, {"id", id}, {"origen", "a mano"}};
  // Comparing the whole file as text also fixes the order of the keys and the way numbers and
  // nulls are written.
  EXPECT_EQ(pruebas::leer(reto()), comun::dumps_utf8(Json::array({vacia})));

  struct Caso {
    Json op;
    Json esperado;  // the stored values of these keys
  };
  // With R left empty it is (salida - entrada) / (entrada - stop): 0.0090 / 0.0045 = 2 in the
  // first row. The sign works for a sell too, as (90 - 100) / (100 - 105) = 2. A typed R wins: the
  // row with "1,5" stores 1.5 where the prices would give 4. R stays null when the exit is
  // missing, the entry is 0, or entry and stop are equal, which would divide by zero.
  const std::vector<Caso> casos = {
      {{{"entrada", "1,2345"}, {"stop", "1,2300"}, {"salida", " 1,2435 "}, {"R", ""}},
       {{"entrada", 1.2345}, {"stop", 1.23}, {"salida", 1.2435}, {"R", 2.0}}},
      {{{"entrada", 100}, {"stop", 105}, {"salida", 90}}, {{"R", 2.0}}},     // a sell
      {{{"entrada", 100}, {"stop", 95}, {"salida", 95}}, {{"R", -1.0}}},     // a buy stopped out
      {{{"entrada", 100}, {"stop", 95}, {"salida", 104}}, {{"R", 0.8}}},
      {{{"entrada", 100}, {"stop", 95}, {"salida", 120}, {"R", "1,5"}}, {{"R", 1.5}}},
      {{{"entrada", 0}, {"stop", 95}, {"salida", 120}}, {{"entrada", 0.0}, {"R", nullptr}}},
      {{{"entrada", 95}, {"stop", 95}, {"salida", 120}}, {{"R", nullptr}}},
      {{{"entrada", 100}, {"stop", 95}, {"salida", ""}}, {{"R", nullptr}}},
      {{{"objetivo", "1e3"}}, {{"objetivo", 1000.0}}},
      {{{"emocion", "7"}}, {{"emocion", 5}}},
      {{{"emocion", "0"}}, {{"emocion", 1}}},
      {{{"emocion", 0}}, {{"emocion", 3}}},
      {{{"emocion", "4.5"}}, {{"emocion", 3}}},
      {{{"emocion", "alta"}}, {{"emocion", 3}}},
      {{{"emocion", 4.7}}, {{"emocion", 4}}},
      {{{"emocion", " 2 "}}, {{"emocion", 2}}},
      {{{"emocion", ""}}, {{"emocion", 3}}},
      {{{"emocion", true}}, {{"emocion", 1}}},
      {{{"lado", 1.5}, {"senal", true}, {"plan", nullptr}, {"fecha", 12}}, {{"lado", "1.5"}, {"senal", "True"}, {"plan", "None"}, {"fecha", "12"}}},
      {{{"nota", std::string(200, 'a') + std::string(300, 'n') + "ñ"}},
       {{"nota", std::string(200, 'a') + std::string(100, 'n')}}},
      {{{"nota", std::string(299, 'a') + "ñandú"}}, {{"nota", std::string(299, 'a') + "ñ"}}},
      {{{"id", "propio"}, {"origen", "robot"}, {"otra", 1}}, {{"origen", "a mano"}}},
  };
  // The emotion rows show that text must be a whole number and is clamped to 1..5, so "7" gives 5
  // and "0" gives 1, while the number 0 counts as not given and becomes 3. The number 4.7 is
  // truncated to 4. Notes keep 300 characters, not bytes: after 299 letters the two-byte "ñ" still
  // fits whole.
  for (const auto& c : casos) {
    ASSERT_EQ(anadir(srv, c.op)["ok"], true) << c.op;
    e = ultima();
    // Serialised values are compared because JSON equality treats 0 and 0.0 as the same number,
    // and the stored form matters here.
    for (const auto& [k, v] : c.esperado.items()) EXPECT_EQ(comun::dumps(e[k]), comun::dumps(v)) << c.op << " " << k;
    EXPECT_NE(e["id"], "propio");
    EXPECT_FALSE(e.contains("otra"));
  }
}

TEST(Reto, NumerosRechazadosSinTocarElArchivo) {
  ServidorDePrueba srv;
  ASSERT_EQ(anadir(srv, {{"nota", "primera"}})["ok"], true);
  // One snapshot serves all the refusals below; the file is compared with it after the last of
  // them.
  const std::string antes = pruebas::leer(reto());
  // The second row has two bad fields and the reply names "entrada", the first one checked. A
  // comma is accepted as the decimal mark, but not together with a point.
  const std::vector<std::pair<Json, std::string>> casos = {
      {{{"stop", "abc"}}, "stop"},
      {{{"entrada", "x"}, {"stop", "abc"}}, "entrada"},
      {{{"entrada", "1.234,5"}}, "entrada"},
      {{{"salida", "nan"}}, "salida"},
      {{{"objetivo", "inf"}}, "objetivo"},
      {{{"R", "1,5,0"}}, "R"},
  };
  for (const auto& [op, campo] : casos)
    EXPECT_EQ(anadir(srv, op), par(false, "«" + campo + "» tiene que ser un número.")) << op;
  // Finite prices whose R is not: an exit of 1e308.
  EXPECT_EQ(anadir(srv, {{"entrada", "1"}, {"stop", "0.5"}, {"salida", "1e308"}}),
            par(false, "Con esos precios «R» no es un número: revisa la entrada, el stop y la salida."));
  const Json r = anadir(srv, {{"emocion", Json::array({1})}});
  EXPECT_TRUE(r["texto"].get<std::string>().starts_with("Error: TypeError: ")) << r;
  EXPECT_EQ(pruebas::leer(reto()), antes);

  // A journal that cannot be read, or holds entries that are no maps, is not
  // replaced or extended by one new entry.
  for (const std::string danado : {"[{\"id\": \"a\"", "[1, \"x\", null]", "[{\"id\": \"a\"}, []]"}) {
    SCOPED_TRACE(danado);
    pruebas::escribir(reto(), danado);
    EXPECT_TRUE(anadir(srv, Json::object())["texto"].get<std::string>().starts_with("Error: "));
    // The third text does hold an entry with id "a", yet removal is refused as well, because the
    // list also contains an element that is no map.
    EXPECT_TRUE(accion(srv, {{"accion", "reto_borrar"}, {"id", "a"}})["texto"].get<std::string>().starts_with("Error: "));
    EXPECT_EQ(pruebas::leer(reto()), danado);
  }
  // Reading is more lenient than writing: the same truncated file that blocks changes is shown as
  // an empty list.
  pruebas::escribir(reto(), "[{\"id\": \"a\"");
  EXPECT_EQ(srv.get("/api/reto").cuerpo, "[]");
}

TEST(Reto, VeinteYMasBorradoYAnadidasALaVez) {
  ServidorDePrueba srv;
  Json lista = Json::array();
  // Nineteen entries make the next addition number 20, the last one inside the challenge. Ids
  // repeat from the eleventh entry on, so "doble" is given to two entries to make the removal
  // below countable.
  for (int i = 0; i < 19; ++i) lista.push_back({{"id", "0000000" + std::to_string(i % 10)}, {"nota", i}});
  lista[3]["id"] = "doble";
  lista[7]["id"] = "doble";
  pruebas::escribir(reto(), comun::dumps_utf8(lista));
  EXPECT_EQ(anadir(srv, Json::object()), par(true, "Operación 20 de 20 guardada."));
  EXPECT_EQ(anadir(srv, Json::object()), par(true, "Operación 21 guardada (el reto cuenta las 20 primeras)."));
  EXPECT_EQ(leer_ruta(srv, "/api/reto").size(), 21u);

  const std::string antes = pruebas::leer(reto());
  // An unknown id, a missing one and one that is a number all get the same reply, and the file
  // keeps its exact text.
  for (const Json& p : {Json{{"accion", "reto_borrar"}, {"id", "nada"}}, Json{{"accion", "reto_borrar"}},
                        Json{{"accion", "reto_borrar"}, {"id", 1}}}) {
    EXPECT_EQ(accion(srv, p), par(false, "No encontrada.")) << p;
    EXPECT_EQ(pruebas::leer(reto()), antes);
  }
  EXPECT_EQ(accion(srv, {{"accion", "reto_borrar"}, {"id", "doble"}}), par(true, "Operación borrada."));
  EXPECT_EQ(leer_ruta(srv, "/api/reto").size(), 19u) << "entries that share the id go together";

  // Additions at the same moment are all kept.
  std::vector<std::thread> hilos;
  // The index is captured by value, since the loop changes it while the threads run; the server is
  // shared by reference, so the threads must be joined before it goes away.
  for (int i = 0; i < 8; ++i) hilos.emplace_back([&, i] { anadir(srv, {{"nota", i}}); });
  for (auto& h : hilos) h.join();
  // 21 entries less the 2 removed leave 19, and 8 additions make 27. A smaller count would mean
  // that two requests read the same list and one overwrote the other's entry.
  EXPECT_EQ(leer_ruta(srv, "/api/reto").size(), 27u);
}
